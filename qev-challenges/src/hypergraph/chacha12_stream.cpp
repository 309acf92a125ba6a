/*
 * Turns a 32-byte key into a stream of 32-bit words by running the ChaCha block function over a
 * counter. The constructor lays out the input state, next_u32 hands out buffered words, and refill
 * computes more blocks once the buffer is used up. Between blocks only the counter words of the
 * state change, so one key gives the same words in the same order.
 */
#include "qev-challenges/src/hypergraph/chacha12_stream.h"

namespace qev_challenges::hypergraph {

namespace {

// n must lie between 1 and 31: at 0 the right shift would be by the full 32 bits, which is
// undefined.
constexpr std::uint32_t rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void quarter_round(ChaChaState& s, int a, int b, int c, int d) {
    s[a] += s[b];
    s[d] = rotl(s[d] ^ s[a], 16);
    s[c] += s[d];
    s[b] = rotl(s[b] ^ s[c], 12);
    s[a] += s[b];
    s[d] = rotl(s[d] ^ s[a], 8);
    s[c] += s[d];
    s[b] = rotl(s[b] ^ s[c], 7);
}

std::uint32_t load_le(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

} // namespace

ChaChaState chacha_block(const ChaChaState& input, int rounds) {
    ChaChaState s = input;
    for (int round = 0; round < rounds; round += 2) {
        // Each pass is two rounds: the four columns of the 4 by 4 state, then its four diagonals.
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] += input[i];
    }
    return s;
}

// Words 12 to 15 are not listed in the assignment and so start at zero.
ChaCha12Stream::ChaCha12Stream(const std::array<std::uint8_t, 32>& key) {
    // "expand 32-byte k", the key, the block counter (low word first), the stream number.
    state_ = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (std::size_t i = 0; i < 8; ++i) {
        state_[4 + i] = load_le(key.data() + 4 * i);
    }
}

std::uint32_t ChaCha12Stream::next_u32() {
    // The index starts at the end of the buffer, so the first call refills as well.
    if (next_word_ == words_.size()) {
        refill();
    }
    return words_[next_word_++];
}

void ChaCha12Stream::refill() {
    for (std::size_t block = 0; block < kBlocksPerRefill; ++block) {
        const ChaChaState out = chacha_block(state_, 12);
        for (std::size_t i = 0; i < out.size(); ++i) {
            words_[16 * block + i] = out[i];
        }
        // Both halves count as one number: 0xFFFFFFFF in the low word becomes 0 and carries 1 into
        // the high word.
        const std::uint64_t counter =
            (std::uint64_t{state_[13]} << 32 | state_[12]) + 1; // wraps after 2^64 blocks
        state_[12] = static_cast<std::uint32_t>(counter);
        state_[13] = static_cast<std::uint32_t>(counter >> 32);
    }
    next_word_ = 0;
}

} // namespace qev_challenges::hypergraph
