// Small kernels for the binding's own tests: each shows in its output buffer that it ran and
// which argument forms reached it.
#include "platform/driver/kit/kernel.h"

#include <cstdint>

// Writes `value` into the first n words of out.
void fill_u32(const qev::kit::Launch& launch, std::uint32_t* out, std::uint32_t value,
              std::uint32_t n) {
    launch.parallel_for(n, [&](std::uint64_t i) { out[i] = value; });
}
QEV_EXPORT_KERNEL(fill_u32)

// Adds one to each of the first n words of data.
void add_one_u32(const qev::kit::Launch& launch, std::uint32_t* data, std::uint32_t n) {
    launch.parallel_for(n, [&](std::uint64_t i) { data[i] += 1; });
}
QEV_EXPORT_KERNEL(add_one_u32)

// dst[i] = src[i] + offset for the first n words: one buffer read, one written, one scalar.
void copy_add_u32(const qev::kit::Launch& launch, const std::uint32_t* src, std::uint32_t* dst,
                  std::uint32_t offset, std::uint32_t n) {
    launch.parallel_for(n, [&](std::uint64_t i) { dst[i] = src[i] + offset; });
}
QEV_EXPORT_KERNEL(copy_add_u32)
