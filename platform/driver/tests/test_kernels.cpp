// Kernels for the stand-in driver's own tests.
#include "platform/driver/kit/kernel.h"

#include <cstdint>

using qev::kit::Block;
using qev::kit::Launch;

// out[i] = value for i < n.
void fill_u32(const Launch& launch, std::uint32_t* out, std::uint32_t value, std::uint32_t n) {
    launch.parallel_for(n, [&](std::uint64_t i) { out[i] = value; });
}
QEV_EXPORT_KERNEL(fill_u32)

// out[i] = a[i] + b[i] for i < n.
void add_u32(const Launch& launch, const std::uint32_t* a, const std::uint32_t* b,
             std::uint32_t* out, std::uint64_t n) {
    launch.parallel_for(n, [&](std::uint64_t i) { out[i] = a[i] + b[i]; });
}
QEV_EXPORT_KERNEL(add_u32)

// Appends `tag` to the log whose first word counts its entries: shows the order in which
// launches ran.
void append_tag(const Launch&, std::uint32_t* log, std::uint32_t tag) {
    log[1 + log[0]] = tag;
    ++log[0];
}
QEV_EXPORT_KERNEL(append_tag)

// sums[b] = a float sum of block b's share of `in`, staged through shared memory: the same
// result whatever the number of worker threads.
void block_sums(const Launch& launch, const float* in, double* sums, std::uint32_t per_block) {
    launch.for_each_block([&](const Block& block) {
        auto* stage = reinterpret_cast<float*>(block.shared.data());
        const std::uint64_t base = block.linear * per_block;
        double sum = 0;
        for (std::uint32_t i = 0; i < per_block; ++i) {
            stage[i % 256] += in[base + i];
            sum += stage[i % 256] * 0.5 + in[base + i];
        }
        sums[block.linear] = sum;
    });
}
QEV_EXPORT_KERNEL(block_sums)

// Takes no arguments at all.
void no_arguments(const Launch&) {}
QEV_EXPORT_KERNEL(no_arguments)

// Block b copies its dynamic shared memory, as it finds it, to out[b * bytes ...], then
// scribbles over it: shows what every block starts with.
void dump_shared(const Launch& launch, unsigned char* out) {
    launch.for_each_block([&](const Block& block) {
        unsigned char* mine = out + block.linear * block.shared.size();
        for (std::size_t i = 0; i < block.shared.size(); ++i) {
            mine[i] = static_cast<unsigned char>(block.shared[i]);
            block.shared[i] = std::byte{0};
        }
    });
}
QEV_EXPORT_KERNEL(dump_shared)
