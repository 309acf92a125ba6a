// Kernels for the stand-in driver's benchmark.
#include "platform/driver/kit/kernel.h"

#include <cstdint>

// The smallest launch: what is measured is the driver's path, not the kernel.
void empty_kernel(const qev::kit::Launch&, std::uint32_t* word, std::uint32_t value) {
    *word = value;
}
QEV_EXPORT_KERNEL(empty_kernel)
