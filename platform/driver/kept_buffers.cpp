/*
 * Compares each finished launch with the list of wanted arguments and copies the allocations
 * behind those that match. Copies pile up in launch order and, within one launch, in the order of
 * the keep() calls.
 */
#include "platform/driver/kept_buffers.h"

#include "platform/driver/device_state.h"
#include "platform/driver/kernel_launch.h"

#include <cstring>

namespace standin {

void KeptBuffers::keep(std::string kernel, std::uint32_t argument) {
    wanted_.push_back({std::move(kernel), argument});
}

void KeptBuffers::after_run(State& state, const KernelLaunch& launch) {
    const qev_kernel_descriptor& kernel = *launch.kernel;
    for (const Wanted& wanted : wanted_) {
        // keep() accepts any argument number, so the bound must be tested before params is
        // indexed.
        if (wanted.kernel != kernel.name || wanted.argument >= kernel.param_count ||
            kernel.params[wanted.argument].kind != QEV_KERNEL_PARAM_DEVICE_POINTER)
            continue;
        CUdeviceptr address = 0;
        std::memcpy(&address, launch.values.data() + launch.offsets[wanted.argument],
                    sizeof address);
        Allocation* allocation = nullptr;
        if (!state.memory_of_base(address, &allocation))
            continue;
        const auto* first = reinterpret_cast<const unsigned char*>(address);
        kept_.emplace_back(first, first + allocation->size);
    }
}

} // namespace standin
