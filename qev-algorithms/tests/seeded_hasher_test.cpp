/*
 * Pins down how seeded_hasher maps a 32-byte seed to four 64-bit lanes. Seeds that are zero but
 * for one byte show where that byte lands, and a seed with eight distinct bytes shows the order
 * within a lane. Expected values are built from the lane constants, so a zero seed must give back
 * the constants themselves.
 */
#include "qev-algorithms/src/seeded_hasher.h"

#include <array>
#include <gtest/gtest.h>

namespace qev_algorithms {
namespace {

using Seed = std::array<std::uint8_t, 32>;
constexpr auto K = seeded_hasher_lane_constants;

Seed with_byte(std::size_t index, std::uint8_t value) {
    Seed seed{};
    seed[index] = value;
    return seed;
}

TEST(SeededHasher, EachLaneIsItsEightSeedBytesBigEndianXoredWithItsConstant) {
    struct Case {
        const char* name;
        Seed seed;
        std::array<std::uint64_t, 4> lanes;
    };
    const Case cases[] = {
        {"zero_seed", Seed{}, K},
        {"byte_7_is_least_significant", with_byte(7, 1), {K[0] ^ 1, K[1], K[2], K[3]}},
        {"byte_0_is_most_significant", with_byte(0, 1), {K[0] ^ (1ull << 56), K[1], K[2], K[3]}},
        {"byte_16_starts_lane_2", with_byte(16, 0xff), {K[0], K[1], K[2] ^ (0xffull << 56), K[3]}},
        {"byte_31_ends_lane_3", with_byte(31, 0x80), {K[0], K[1], K[2], K[3] ^ 0x80}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seeded_hasher(c.seed), c.lanes) << c.name;
}

TEST(SeededHasher, SeedBytes24To31AffectLane3Alone) {
    Seed seed{};
    for (std::size_t i = 24; i < 32; ++i)
        seed[i] = static_cast<std::uint8_t>(i);
    const auto lanes = seeded_hasher(seed);
    EXPECT_EQ(lanes[0], K[0]);
    EXPECT_EQ(lanes[1], K[1]);
    EXPECT_EQ(lanes[2], K[2]);
    // Bytes 24 to 31 hold their own index, 0x18 to 0x1f, so the mask shows byte 24 on top and byte
    // 31 at the bottom.
    EXPECT_EQ(lanes[3], K[3] ^ 0x18191a1b1c1d1e1full);
}

} // namespace
} // namespace qev_algorithms
