/*
 * Turns the whole input into tokens once, cuts them into blocks, and for each block counts the
 * symbols, prices the three block types in bits and writes the cheapest. Each price has to mirror
 * its writer: stored_bits follows write_stored, while symbol_bits and the header's bit count
 * follow write_symbols and DynamicHeader::write. A mismatch would make the choice worse without
 * changing what the block decodes to. One BitWriter serves all blocks, and its position carries
 * over, so the padding in a stored block's price depends on what was written before.
 */
#include "qev-challenges/src/hypergraph/deflate_encoder.h"

#include "qev-challenges/src/hypergraph/deflate_dynamic_header.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"
#include "qev-challenges/src/hypergraph/deflate_huffman_lengths.h"
#include "qev-challenges/src/hypergraph/deflate_matcher.h"

#include <algorithm>
#include <vector>

namespace qev_challenges::hypergraph::deflate {

namespace {

// Each block gets codes of its own: long enough to pay for a dynamic header, short enough to
// follow a change in the data.
constexpr std::size_t kBlockTokens = 16384;

// A block's codes: a length and a reversed code for every usable symbol.
struct BlockCode {
    std::vector<std::uint8_t> literal_length_lengths;
    std::vector<std::uint8_t> distance_lengths;
    std::vector<std::uint16_t> literal_length_codes;
    std::vector<std::uint16_t> distance_codes;

    // The codes are computed from the length members, not from the moved-from parameters. Members
    // are initialised in declaration order, so the lengths must stay declared above the codes.
    BlockCode(std::vector<std::uint8_t> literal_lengths, std::vector<std::uint8_t> distances)
        : literal_length_lengths(std::move(literal_lengths)),
          distance_lengths(std::move(distances)),
          literal_length_codes(canonical_codes(literal_length_lengths)),
          distance_codes(canonical_codes(distance_lengths)) {}
};

// All 288 and 32 lengths: the reserved symbols take their places among the codes.
BlockCode fixed_code() {
    const auto literals = fixed_literal_length_lengths();
    const auto distances = fixed_distance_lengths();
    return BlockCode({literals.begin(), literals.end()}, {distances.begin(), distances.end()});
}

struct Frequencies {
    std::vector<std::uint32_t> literal_length =
        std::vector<std::uint32_t>(kUsableLiteralLengthSymbols, 0);
    std::vector<std::uint32_t> distance = std::vector<std::uint32_t>(kUsableDistanceSymbols, 0);
    // The extra bits of the lengths and distances, the same whatever the codes.
    std::uint64_t extra_bits = 0;
};

Frequencies count(std::span<const Token> tokens) {
    Frequencies frequencies;
    for (const Token& token : tokens) {
        if (token.is_literal()) {
            ++frequencies.literal_length[token.value];
            continue;
        }
        // A match of length 20 at distance 100 has length code 12, counted as symbol 269 with 2
        // extra bits, and distance code 13 with 5 extra bits.
        const unsigned length = length_code(token.length);
        const unsigned distance = distance_code(token.value);
        ++frequencies.literal_length[kEndOfBlock + 1 + length];
        ++frequencies.distance[distance];
        frequencies.extra_bits += kLengthExtraBits[length] + kDistanceExtraBits[distance];
    }
    // Sent once per block, so it is counted even when there are no tokens. This also guarantees it
    // a code in the dynamic block.
    ++frequencies.literal_length[kEndOfBlock];
    return frequencies;
}

// The bits of the block's symbols in `code`, after its header.
std::uint64_t symbol_bits(const Frequencies& frequencies, const BlockCode& code) {
    std::uint64_t bits = frequencies.extra_bits;
    // Runs over the usable symbols only; the fixed code's longer tables have entries beyond them
    // that are never counted.
    for (std::size_t s = 0; s < frequencies.literal_length.size(); ++s) {
        bits += std::uint64_t{frequencies.literal_length[s]} * code.literal_length_lengths[s];
    }
    for (std::size_t s = 0; s < frequencies.distance.size(); ++s) {
        bits += std::uint64_t{frequencies.distance[s]} * code.distance_lengths[s];
    }
    return bits;
}

// Stored blocks hold at most kMaxStoredLength bytes each, so a long stretch takes several, each
// with a block header and starting on a byte boundary.
std::uint64_t stored_bits(std::uint64_t at_bit, std::size_t length) {
    std::uint64_t bits = 0;
    // Runs at least once, so zero bytes still cost one empty block. From bit 0, 10 bytes take 3
    // header bits, 5 of padding, 32 for the length and its complement, and 80 of data: 120 in all.
    // 100000 bytes split into 65535 and 34465.
    do {
        const std::size_t n = std::min<std::size_t>(length, kMaxStoredLength);
        const std::uint64_t header_end = at_bit + bits + 3;
        bits += 3 + (8 - header_end % 8) % 8 + 32 + 8 * std::uint64_t{n};
        length -= n;
    } while (length > 0);
    return bits;
}

void write_stored(std::span<const std::uint8_t> bytes, bool final_block, BitWriter& bits) {
    do {
        const std::size_t n = std::min<std::size_t>(bytes.size(), kMaxStoredLength);
        const bool last = n == bytes.size();
        // Only the last piece may carry the final bit; on an earlier piece it would end the stream
        // before the remaining bytes.
        bits.write((final_block && last ? 1u : 0u) | (kStoredBlock << 1), 3);
        bits.align_to_byte();
        bits.write(static_cast<std::uint32_t>(n), 16);
        // The complement of the length within 16 bits, which lets a decoder check the length.
        bits.write(static_cast<std::uint32_t>(n) ^ 0xFFFFu, 16);
        for (const std::uint8_t byte : bytes.first(n)) {
            bits.write_byte(byte);
        }
        bytes = bytes.subspan(n);
    } while (!bytes.empty());
}

void write_symbols(std::span<const Token> tokens, const BlockCode& code, BitWriter& bits) {
    const auto send = [&](unsigned symbol) {
        bits.write(code.literal_length_codes[symbol], code.literal_length_lengths[symbol]);
    };
    for (const Token& token : tokens) {
        if (token.is_literal()) {
            send(token.value);
            continue;
        }
        const unsigned length = length_code(token.length);
        send(kEndOfBlock + 1 + length);
        // The order is fixed: length symbol, its extra bits, distance code, its extra bits. Length
        // 20 sends 20 - 19 = 1 in 2 bits, and distance 100 sends 100 - 97 = 3 in 5 bits.
        bits.write(token.length - kLengthBase[length], kLengthExtraBits[length]);
        const unsigned distance = distance_code(token.value);
        bits.write(code.distance_codes[distance], code.distance_lengths[distance]);
        bits.write(token.value - kDistanceBase[distance], kDistanceExtraBits[distance]);
    }
    send(kEndOfBlock);
}

// One block of `tokens`, which stand for `bytes`.
void write_block(std::span<const Token> tokens, std::span<const std::uint8_t> bytes,
                 bool final_block, BitWriter& bits) {
    const Frequencies frequencies = count(tokens);
    const BlockCode fixed = fixed_code();
    // A block without matches still gets two distance codes of length 1, because
    // limited_code_lengths pads to two symbols, so the header has a distance code to describe.
    const BlockCode dynamic(limited_code_lengths(frequencies.literal_length, kMaxCodeLength),
                            limited_code_lengths(frequencies.distance, kMaxCodeLength));
    const DynamicHeader header(dynamic.literal_length_lengths, dynamic.distance_lengths);
    const std::uint64_t fixed_bits = 3 + symbol_bits(frequencies, fixed);
    const std::uint64_t dynamic_bits = 3 + header.bit_count() + symbol_bits(frequencies, dynamic);
    // Priced before anything of this block is written, since the padding is counted from the
    // current position. A tie goes to stored.
    if (stored_bits(bits.bit_count(), bytes.size()) <= std::min(fixed_bits, dynamic_bits)) {
        write_stored(bytes, final_block, bits);
        return;
    }
    // A tie goes to the fixed code. An empty block takes this path: 3 header bits and a 7-bit
    // end-of-block make 10, against at least 35 for stored.
    const bool use_fixed = fixed_bits <= dynamic_bits;
    bits.write((final_block ? 1u : 0u) | ((use_fixed ? kFixedBlock : kDynamicBlock) << 1), 3);
    if (!use_fixed) {
        header.write(bits);
    }
    write_symbols(tokens, use_fixed ? fixed : dynamic, bits);
}

} // namespace

void write_blocks(std::span<const std::uint8_t> bytes, BitWriter& bits) {
    const std::vector<Token> tokens = find_tokens(bytes);
    const std::span<const Token> all(tokens);
    std::size_t token_at = 0;
    std::size_t byte_at = 0;
    // Tested at the end so that an input with no tokens still yields a block; token_at then equals
    // the token count at once and the block is final.
    do {
        const std::size_t n = std::min(kBlockTokens, all.size() - token_at);
        const std::span<const Token> block = all.subspan(token_at, n);
        // Blocks are cut by token count, so the bytes they cover vary. The sum of the spans keeps
        // byte_at in step with token_at, which a stored block relies on to copy the right bytes.
        std::size_t covered = 0;
        for (const Token& token : block) {
            covered += token.span();
        }
        token_at += n;
        write_block(block, bytes.subspan(byte_at, covered), token_at == all.size(), bits);
        byte_at += covered;
    } while (token_at < all.size());
}

} // namespace qev_challenges::hypergraph::deflate
