#pragma once
// A stand-in generator: its settings, and the deterministic sequence it draws from them.
#include "devbind/src/curand/sys/types.h"

#include <cstdint>

struct curandGenerator_st_standin {
    int kind;
    std::uint64_t seed;
    std::uint64_t offset;
    devbind::curand::sys::cudaStream_t stream;
};

namespace standin::curand {

// The value at `position` of the sequence of `seed`: splitmix64 of the two.
inline std::uint64_t draw(std::uint64_t seed, std::uint64_t position) {
    std::uint64_t z = seed + (position + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace standin::curand
