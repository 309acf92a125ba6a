#include "metering/runtime.h"

#include "metering/signature_seed.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#define QEV_EXPORTED __attribute__((visibility("default")))

extern "C" {
QEV_EXPORTED std::int64_t __fuel_remaining = 10000;
QEV_EXPORTED std::uint64_t __runtime_signature = qev::metering::initial_signature;
QEV_EXPORTED std::int64_t __curr_memory_usage = 0;
QEV_EXPORTED std::int64_t __max_memory_usage = 0;
QEV_EXPORTED std::uint64_t __total_memory_usage = 0;
QEV_EXPORTED std::uint64_t __devbind_fuel_used = 0;
QEV_EXPORTED std::uint64_t __devbind_runtime_signature = 0;
QEV_EXPORTED std::uint64_t __devbind_device_memory_used = 0;
QEV_EXPORTED std::uint64_t __devbind_host_memory_used = 0;

constinit thread_local std::int64_t __thread_local_fuel_used = 0;
constinit thread_local std::uint64_t __thread_local_runtime_signature = 0;
}

namespace {

// The thread that ran the budget out and is now inside `exit`. Metered routines still return
// while exit handlers run; their flushes must neither print again nor call `exit` twice.
std::atomic<std::thread::id> exiting_thread{};

// Another thread that runs out while the process exits waits for the end rather than going on
// with work that the budget no longer covers.
[[noreturn]] void park() noexcept {
    for (;;)
        pause();
}

// The line goes out before `exit` runs any handler: one that ends the process first (or crashes)
// would otherwise leave it in the buffer, and the host would see status 87 with no signature.
[[noreturn]] void end_out_of_fuel() noexcept {
    std::printf("\nRuntime signature: %lu\n",
                static_cast<unsigned long>(
                    std::atomic_ref(__runtime_signature).load(std::memory_order_relaxed)));
    std::fflush(stdout);
    std::exit(87);
}

} // namespace

extern "C" void __check_fuel(std::int64_t amount) noexcept {
    // The budget wraps rather than overflows: subtract as unsigned, test as signed.
    const auto before = static_cast<std::uint64_t>(
        std::atomic_ref(__fuel_remaining).fetch_sub(amount, std::memory_order_relaxed));
    const auto left = static_cast<std::int64_t>(before - static_cast<std::uint64_t>(amount));
    if (left >= 0)
        return;
    std::thread::id none{};
    if (exiting_thread.compare_exchange_strong(none, std::this_thread::get_id()))
        end_out_of_fuel();
    if (none == std::this_thread::get_id())
        return;
    park();
}

extern "C" void __commit_tls() noexcept {
    const std::int64_t fuel = __thread_local_fuel_used;
    if (fuel >= 1) {
        __check_fuel(fuel);
        __thread_local_fuel_used = 0;
    }
    const std::uint64_t signature = __thread_local_runtime_signature;
    if (signature != 0) {
        std::atomic_ref(__runtime_signature).fetch_xor(signature, std::memory_order_relaxed);
        __thread_local_runtime_signature = 0;
    }
}
