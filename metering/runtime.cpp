#include "metering/runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "metering/signature_seed.h"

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

thread_local std::int64_t __thread_local_fuel_used = 0;
thread_local std::uint64_t __thread_local_runtime_signature = 0;
}

namespace {

// Set once the budget has run out: a metered routine that returns while `exit` runs the
// process's exit handlers must not print the signature line a second time.
std::atomic<bool> exiting{false};

} // namespace

extern "C" void __check_fuel(std::int64_t amount) {
    const std::int64_t left =
        std::atomic_ref(__fuel_remaining).fetch_sub(amount, std::memory_order_relaxed) - amount;
    if (left >= 0)
        return;
    if (exiting.exchange(true, std::memory_order_relaxed))
        return;
    std::printf("\nRuntime signature: %lu\n", static_cast<unsigned long>(__runtime_signature));
    std::exit(87);
}

extern "C" void __commit_tls() {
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
