#pragma once
// The host generator of instance generation: the ChaCha stream function with 12 rounds, keyed
// with the seed, delivering its keystream as consecutive little-endian 32-bit words. The
// block counter (64 bits) starts at 0 and the stream number (64 bits) is 0.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qev_challenges::hypergraph {

using ChaChaState = std::array<std::uint32_t, 16>;

// One keystream block: the state after `rounds` rounds (an even number), added word by word to
// the state it started from.
ChaChaState chacha_block(const ChaChaState& input, int rounds);

class ChaCha12Stream {
public:
    explicit ChaCha12Stream(const std::array<std::uint8_t, 32>& key);

    std::uint32_t next_u32();

private:
    // Four blocks at a time; the words come out in counter order all the same.
    static constexpr std::size_t kBlocksPerRefill = 4;

    void refill();

    ChaChaState state_;
    std::array<std::uint32_t, 16 * kBlocksPerRefill> words_{};
    std::size_t next_word_ = 16 * kBlocksPerRefill;
};

} // namespace qev_challenges::hypergraph
