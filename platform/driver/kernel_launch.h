#pragma once
// One kernel launch: its shape checked against the device, its arguments checked against the
// kernel's descriptor and copied, so that the caller's variables may change once the launch is
// queued.
#include "platform/driver/device_state.h"

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

struct KernelLaunch {
    const qev_kernel_descriptor* kernel = nullptr;
    qev_kernel_dim3 grid{};
    qev_kernel_dim3 block{};
    unsigned shared_bytes = 0;
    std::vector<unsigned char> values; // the arguments, each at its own aligned offset
    std::vector<std::size_t> offsets;
};

// Checks the launch shape: zero or too large dimensions, too many threads or too much shared
// memory are invalid value. `detail` says which.
CUresult check_shape(const Device& device, const Function& function, const KernelLaunch& launch,
                     std::string& detail);

// Copies the arguments from `kernel_params` or from the `extra` buffer; a count or size that
// does not match the descriptor is invalid value, and `detail` says how.
CUresult take_arguments(void** kernel_params, void** extra, KernelLaunch& launch,
                        std::string& detail);

// The argument values one after the other, each at its own size, without the record's padding.
std::vector<unsigned char> argument_bytes(const KernelLaunch& launch);

// Checks that every device-pointer argument lies inside a live allocation.
CUresult check_pointers(const State& state, const KernelLaunch& launch, std::string& detail,
                        DeviceMemory::Use use = DeviceMemory::Use::issue);

// Runs the kernel on the worker threads.
void run(const KernelLaunch& launch);

} // namespace standin
