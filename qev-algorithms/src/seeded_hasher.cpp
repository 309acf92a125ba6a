/*
 * Derives four 64-bit lanes from a 32-byte seed by combining each 8-byte group with a constant.
 * Each lane equals its seed group read as a big-endian number, XORed with the lane's constant.
 */
#include "qev-algorithms/src/seeded_hasher.h"

#include <bit>
#include <cstring>

namespace qev_algorithms {

namespace {

// The constants as two 16-byte blocks of big-endian bytes, lined up with the seed's halves.
constexpr std::array<std::uint8_t, 32> constant_blocks() {
    std::array<std::uint8_t, 32> blocks{};
    // Shifts run from 56 down to 0, so the most significant byte comes first.
    for (std::size_t lane = 0; lane < 4; ++lane)
        for (std::size_t byte = 0; byte < 8; ++byte)
            blocks[lane * 8 + byte] =
                static_cast<std::uint8_t>(seeded_hasher_lane_constants[lane] >> (56 - 8 * byte));
    return blocks;
}

constexpr std::array<std::uint8_t, 32> blocks = constant_blocks();

} // namespace

std::array<std::uint64_t, 4> seeded_hasher(std::span<const std::uint8_t, 32> seed) {
    std::array<std::uint64_t, 4> lanes{};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        std::uint8_t mixed[8];
        // Reversing the bytes puts the least significant first, as a little-endian load expects;
        // big-endian hosts swap afterwards to get the same value.
        for (std::size_t byte = 0; byte < 8; ++byte)
            mixed[7 - byte] = seed[lane * 8 + byte] ^ blocks[lane * 8 + byte];
        std::memcpy(&lanes[lane], mixed, 8);
        if constexpr (std::endian::native == std::endian::big)
            lanes[lane] = __builtin_bswap64(lanes[lane]);
    }
    return lanes;
}

} // namespace qev_algorithms
