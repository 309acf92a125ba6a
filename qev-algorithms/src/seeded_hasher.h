#pragma once
// Turns a 32-byte seed into four 64-bit lanes: lane i is seed bytes 8i..8i+7 read big-endian,
// XORed with the lane's constant.
#include <array>
#include <cstdint>
#include <span>

namespace qev_algorithms {

// The lane constants K0..K3.
inline constexpr std::array<std::uint64_t, 4> seeded_hasher_lane_constants = {
    0x9e3779b97f4a7c15u, 0xbf58476d1ce4e5b9u, 0x94d049bb133111ebu, 0x2545f4914f6cdd1du};

std::array<std::uint64_t, 4> seeded_hasher(std::span<const std::uint8_t, 32> seed);

} // namespace qev_algorithms
