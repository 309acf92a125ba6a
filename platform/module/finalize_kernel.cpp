// The GPU fuel check's kernel: charges the amount the plug-in hands over against the module's
// budget and raises the flag once the budget cannot cover it.
#include "platform/driver/kit/kernel.h"
#include "platform/module/gpu_budget.h"

#include <atomic>
#include <cstdint>

namespace {

// Unlimited until a test or the host sets a budget.
std::atomic<std::uint64_t> remaining{UINT64_MAX};
// Exhaustion sticks: a later check with nothing to charge still reports it, so work that
// ran out of fuel cannot resume by launching more kernels.
std::atomic<bool> exhausted{false};
std::atomic<std::uint64_t> checks{0};
std::atomic<std::uint64_t> last_fuel{0};

} // namespace

// fuel_in: the amount charged since the previous check; fuel_aux: receives what is left;
// fuel_flag: receives 1 when the budget is exhausted, otherwise 0.
void finalize_kernel(const qev::kit::Launch&, std::uint64_t* fuel_in, std::uint64_t* fuel_aux,
                     std::uint64_t* fuel_flag) {
    const std::uint64_t amount = *fuel_in;
    checks.fetch_add(1, std::memory_order_relaxed);
    last_fuel.store(amount, std::memory_order_relaxed);
    std::uint64_t left = remaining.load(std::memory_order_relaxed);
    // One check runs at a time per stream, but two streams may check at once.
    while (!exhausted.load(std::memory_order_relaxed)) {
        if (amount > left) {
            remaining.store(0, std::memory_order_relaxed);
            exhausted.store(true, std::memory_order_relaxed);
            break;
        }
        if (remaining.compare_exchange_weak(left, left - amount, std::memory_order_relaxed)) {
            break;
        }
    }
    *fuel_aux = remaining.load(std::memory_order_relaxed);
    *fuel_flag = exhausted.load(std::memory_order_relaxed) ? 1 : 0;
}
QEV_EXPORT_KERNEL(finalize_kernel)

#define QEV_MODULE_CONTROL extern "C" __attribute__((visibility("default")))

QEV_MODULE_CONTROL void qev_module_set_gpu_budget(std::uint64_t fuel) {
    remaining.store(fuel, std::memory_order_relaxed);
    exhausted.store(false, std::memory_order_relaxed);
    checks.store(0, std::memory_order_relaxed);
    last_fuel.store(0, std::memory_order_relaxed);
}

QEV_MODULE_CONTROL std::uint64_t qev_module_gpu_budget_remaining() {
    return remaining.load(std::memory_order_relaxed);
}

QEV_MODULE_CONTROL std::uint64_t qev_module_gpu_checks() {
    return checks.load(std::memory_order_relaxed);
}

QEV_MODULE_CONTROL std::uint64_t qev_module_last_gpu_fuel() {
    return last_fuel.load(std::memory_order_relaxed);
}
