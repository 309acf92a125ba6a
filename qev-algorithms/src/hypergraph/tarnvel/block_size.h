#pragma once
// Threads per block of the solver's per-node and per-hyperedge launches.
#include <cstdint>

namespace tarnvel {

inline constexpr std::uint32_t largest_block_size = 256;

// The device's maxThreadsPerBlock taken as unsigned, capped at 256 (a negative value is large
// as unsigned, so it gives 256).
constexpr std::uint32_t block_size_for(std::int32_t max_threads_per_block) {
    const auto threads = static_cast<std::uint32_t>(max_threads_per_block);
    return threads < largest_block_size ? threads : largest_block_size;
}

// Blocks of `block_size` threads that cover `count` items, in 32-bit arithmetic.
constexpr std::uint32_t blocks_for(std::uint32_t count, std::uint32_t block_size) {
    return (count + block_size - 1) / block_size;
}

} // namespace tarnvel
