// The kernels that the owning layer's tests look up in a module.
#include "platform/driver/kit/kernel.h"

#include <cstdint>

// out[i] = value for i < n.
void fill_u32(const qev::kit::Launch& launch, std::uint32_t* out, std::uint32_t value,
              std::uint32_t n) {
    launch.parallel_for(n, [&](std::uint64_t i) { out[i] = value; });
}
QEV_EXPORT_KERNEL(fill_u32)
