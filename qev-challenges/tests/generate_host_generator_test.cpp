// The host generator and the parameter block it fills: the block function against published
// keystreams, the word order across blocks, and the block's entries at the ends of the draws'
// range.
#include "qev-challenges/src/hypergraph/chacha12_stream.h"
#include "qev-challenges/src/hypergraph/hyperedge_params.h"

#include <bit>
#include <gtest/gtest.h>

namespace qev_challenges::hypergraph {
namespace {

// Checks three layers from the bottom up: the block function is pinned to fixed words, the stream
// is then compared with that block function at 12 rounds, and the parameter draw is tested apart
// from both. The draw takes its generator as a callable, so the tests pass lambdas whose raw words
// are known beforehand. Floats are compared by bit pattern where a rounding step could otherwise
// hide a small difference.
constexpr std::array<std::uint8_t, 32> kZeroKey{};

// The state of an all-zero key and nonce at block `counter`.
ChaChaState zero_key_state(std::uint64_t counter) {
    // Words 4 to 11 hold the key and words 12 and 13 the block counter, low half first, so a
    // 64-bit counter carries into word 13.
    return {0x61707865,
            0x3320646e,
            0x79622d32,
            0x6b206574,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint32_t>(counter),
            static_cast<std::uint32_t>(counter >> 32),
            0,
            0};
}

TEST(ChaChaBlock, TwentyRoundsGiveThePublishedBlock) {
    // Key 00 01 .. 1f, block 1 of nonce 00000009 0000004a 00000000.
    ChaChaState input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t b = 4 * i;
        // Packs four consecutive key bytes with the lowest in the low byte: for i = 1, b is 4 and
        // the word is 0x07060504.
        input[4 + i] = b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24;
    }
    input[12] = 1;
    // Word 13 carries the first nonce word here, where the stream keeps the high half of its
    // counter. The block function treats both as plain input, so one function serves both layouts.
    input[13] = 0x09000000;
    input[14] = 0x4a000000;
    const ChaChaState expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                  0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                  0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                  0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(chacha_block(input, 20), expected);
}

TEST(ChaCha12Stream, AZeroKeyGivesThePublishedKeystream) {
    // Keystream bytes 9b f4 9a 6a 07 55 f9 53 81 1f ce 12 5f 26 83 d5.
    ChaCha12Stream stream(kZeroKey);
    // The first four keystream bytes, 9b f4 9a 6a, form one word with the first byte lowest.
    EXPECT_EQ(stream.next_u32(), 0x6a9af49bu);
    EXPECT_EQ(stream.next_u32(), 0x53f95507u);
    EXPECT_EQ(stream.next_u32(), 0x12ce1f81u);
    EXPECT_EQ(stream.next_u32(), 0xd583265fu);
}

TEST(ChaCha12Stream, WordsFollowTheBlockCounterAcrossRefills) {
    ChaCha12Stream stream(kZeroKey);
    // Nine blocks of 16 words make 144 draws, so a skipped, repeated or reordered word at a block
    // boundary fails at its block and index.
    for (std::uint64_t counter = 0; counter < 9; ++counter) {
        const ChaChaState block = chacha_block(zero_key_state(counter), 12);
        for (std::size_t i = 0; i < 16; ++i) {
            ASSERT_EQ(stream.next_u32(), block[i]) << "block " << counter << " word " << i;
        }
    }
}

TEST(ChaCha12Stream, TheKeyIsReadAsLittleEndianWords) {
    std::array<std::uint8_t, 32> key{};
    // Setting only the two end bytes shows both byte and word order: byte 0 is the low byte of
    // state word 4, and byte 31 the high byte of word 11, giving 0x80000000.
    key[0] = 0x01;
    key[31] = 0x80;
    ChaChaState input = zero_key_state(0);
    input[4] = 0x00000001;
    input[11] = 0x80000000;
    ChaCha12Stream stream(key);
    EXPECT_EQ(stream.next_u32(), chacha_block(input, 12)[0]);
}

std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

TEST(HyperedgeParams, TheSmallestDrawsGiveTheLowEnds) {
    const std::vector<float> params = draw_hyperedge_params([] { return 0u; });
    const float expected[8] = {20.0f, 20.0f, 19.0f, 20.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(params.size(), kHyperedgeParamCount);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bits(params[i]), bits(expected[i])) << "entry " << i;
    }
    // The entries past the eighth must be positive zero; comparing bits also rejects a negative
    // zero.
    for (std::size_t i = 8; i < kHyperedgeParamCount; ++i) {
        EXPECT_EQ(bits(params[i]), 0u) << "entry " << i;
    }
}

TEST(HyperedgeParams, TheLargestDrawsReachTheRoundedEnds) {
    const std::vector<float> params = draw_hyperedge_params([] { return 0xFFFFFFFFu; });
    // The largest draw scales to 1 - 2^-24. Times 4 plus 20 that is about 23.9999998, which lies
    // nearer to 24 than to the float below it, so the upper end is reached. Entry 4 stays under 16
    // because floats are spaced finely enough there.
    EXPECT_EQ(params[1], 24.0f);
    EXPECT_EQ(params[2], 33.0f);
    EXPECT_EQ(params[3], 26.0f);
    EXPECT_EQ(bits(params[4]), bits(15.999999f));
    EXPECT_EQ(bits(params[5]), bits(0.29999998f));
    EXPECT_EQ(bits(params[6]), bits(0.099999994f));
    EXPECT_EQ(bits(params[7]), bits(0.0099999988f));
    EXPECT_LT(params[4], 16.0f);
    EXPECT_LT(params[7], 0.01f);
}

TEST(HyperedgeParams, DrawsAreTakenInEntryOrder) {
    std::uint32_t next = 0;
    // Draw k (from 1) has its top 24 bits equal to k.
    const std::vector<float> params = draw_hyperedge_params([&] { return ++next << 8; });
    // Seven draws fill entries 1 to 7, so entry 0 takes none. An extra or missing draw would shift
    // every later value from the same stream.
    EXPECT_EQ(next, 7u);
    EXPECT_EQ(params[1], 1 * 0x1p-24f * 4.0f + 20.0f);
    EXPECT_EQ(params[4], 4 * 0x1p-24f * 15.0f + 1.0f);
    EXPECT_EQ(params[7], 7 * 0x1p-24f * 0.01f);
}

} // namespace
} // namespace qev_challenges::hypergraph
