// A package's use of the buffer and launch templates: an upload, a launch and a read-back.
// Built twice, once as a metered package and once without the pass, under two entry names.
#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/src/driver/safe/launch.h"

#include <cstdint>
#include <vector>

using namespace devbind::driver::safe;

// Adds one to {1, 2, 3} on the device with `add_one` (add_one_u32) and returns the sum.
std::uint32_t QEV_PACKAGE_ENTRY(const CudaStream& stream, const CudaFunction& add_one) {
    const std::vector<std::uint32_t> host = {1, 2, 3};
    auto buffer = memcpy_stod(stream, host).unwrap();
    std::uint32_t n = 3;
    LaunchArgs args(stream, add_one);
    args.push_arg(buffer).push_arg(n);
    args.launch({1, 1, 1, 32, 1, 1, 0}).unwrap();
    std::uint32_t sum = 0;
    for (const std::uint32_t value : memcpy_dtov(stream, buffer).unwrap()) {
        sum += value;
    }
    return sum;
}
