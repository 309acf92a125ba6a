#pragma once
// Solution texts made to cost a reader as much as their length allows: empty blocks of one kind
// that decode to next to nothing, and a stream of the longest copies that decodes to far more
// than any limit. What the reader's tests and its benchmark share.
#include "qev-challenges/src/hypergraph/adler32.h"
#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"
#include "qev-challenges/src/hypergraph/deflate_huffman_lengths.h"
#include "qev-challenges/src/hypergraph/record_text_base64.h"
#include "qev-challenges/src/hypergraph/record_text_varint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph::test {

enum class EmptyBlock { fixed, dynamic, stored };

namespace crafted {

using Bytes = std::vector<std::uint8_t>;

// A zlib header that asks for nothing: DEFLATE, a 32 KiB window, no dictionary.
inline Bytes zlib_header() {
    return {0x78, 0x01};
}

inline void write_fixed_symbol(deflate::BitWriter& bits, unsigned symbol) {
    static constexpr auto kLengths = deflate::fixed_literal_length_lengths();
    const auto codes = deflate::canonical_codes(kLengths);
    bits.write(codes[symbol], kLengths[symbol]);
}

// The smallest dynamic block with nothing in it: 257 literal/length and one distance code
// lengths, sent in a code-length code of two one-bit codes (length 1, and a run of zeros), so
// that the end of block is the only literal/length code, of one bit. 90 bits.
inline void write_empty_dynamic_block(deflate::BitWriter& bits) {
    bits.write(deflate::kDynamicBlock << 1, 3);
    bits.write(0, 5);
    bits.write(0, 5);
    // Code-length code lengths up to that of symbol 1, the 18th in their order.
    bits.write(18 - 4, 4);
    for (unsigned i = 0; i < 18; ++i) {
        const unsigned symbol = deflate::kCodeLengthOrder[i];
        bits.write(symbol == 1 || symbol == deflate::kRepeatZeroLong ? 1 : 0, 3);
    }
    // Symbol 1 has the code 0, symbol 18 the code 1: 138 and 118 zeros, then length 1 for the
    // end of block and for the one distance.
    bits.write(1, 1);
    bits.write(138 - 11, 7);
    bits.write(1, 1);
    bits.write(118 - 11, 7);
    bits.write(0, 1);
    bits.write(0, 1);
    // The block's one symbol: its end.
    bits.write(0, 1);
}

// Empty blocks whose bits end on a byte boundary when they start on one.
inline Bytes empty_block_period(EmptyBlock kind) {
    deflate::BitWriter bits;
    switch (kind) {
    case EmptyBlock::fixed:
        for (int i = 0; i < 4; ++i) {
            bits.write(deflate::kFixedBlock << 1, 3);
            write_fixed_symbol(bits, deflate::kEndOfBlock);
        }
        break;
    case EmptyBlock::dynamic:
        for (int i = 0; i < 4; ++i) {
            write_empty_dynamic_block(bits);
        }
        break;
    case EmptyBlock::stored:
        bits.write(deflate::kStoredBlock << 1, 3);
        bits.align_to_byte();
        bits.write(0, 16);
        bits.write(0xFFFF, 16);
        break;
    }
    return std::move(bits).finish();
}

} // namespace crafted

// A text of at most `characters` characters, and within a period of them: empty blocks of one
// kind, then a final block of the serialisation's count of `claimed_entries` and no entry, so
// that the text reads as an empty Solution, or claims entries that never come.
inline std::string empty_blocks_text(EmptyBlock kind, std::size_t characters,
                                     std::uint64_t claimed_entries = 0) {
    crafted::Bytes count;
    append_varint(count, claimed_entries);
    deflate::BitWriter last;
    last.write(1 | (deflate::kFixedBlock << 1), 3);
    for (const std::uint8_t byte : count) {
        crafted::write_fixed_symbol(last, byte);
    }
    crafted::write_fixed_symbol(last, deflate::kEndOfBlock);
    crafted::Bytes tail = std::move(last).finish();
    Adler32 checksum;
    checksum.update(count);
    for (int shift = 24; shift >= 0; shift -= 8) {
        tail.push_back(static_cast<std::uint8_t>(checksum.value() >> shift));
    }
    const crafted::Bytes period = crafted::empty_block_period(kind);
    crafted::Bytes stream = crafted::zlib_header();
    const std::size_t fixed_part = stream.size() + tail.size();
    const std::size_t periods =
        characters / 4 * 3 < fixed_part ? 0 : (characters / 4 * 3 - fixed_part) / period.size();
    stream.reserve(fixed_part + periods * period.size());
    for (std::size_t i = 0; i < periods; ++i) {
        stream.insert(stream.end(), period.begin(), period.end());
    }
    stream.insert(stream.end(), tail.begin(), tail.end());
    return encode_base64(stream);
}

// A text of `characters` characters, less at most a period of 52, of a stream that would decode
// to about 129 times its length: the serialisation `prefix` in fixed codes, then copies of 258
// bytes at distance 1, 13 bits each, as long as the text lasts. No block ends.
inline std::string bomb_text(const crafted::Bytes& prefix, std::size_t characters) {
    const auto copy = [](deflate::BitWriter& bits) {
        crafted::write_fixed_symbol(bits, 285);
        bits.write(0, 5);
    };
    deflate::BitWriter bits;
    for (const std::uint8_t byte : crafted::zlib_header()) {
        bits.write_byte(byte);
    }
    bits.write(1 | (deflate::kFixedBlock << 1), 3);
    for (const std::uint8_t byte : prefix) {
        crafted::write_fixed_symbol(bits, byte);
    }
    while (bits.bit_count() % 8 != 0) {
        copy(bits);
    }
    // Eight copies fill 13 bytes exactly, and three times that is a whole number of base64
    // groups, so the text goes on by repeating those.
    crafted::Bytes stream = std::move(bits).finish();
    deflate::BitWriter periods;
    for (int i = 0; i < 3 * 8; ++i) {
        copy(periods);
    }
    const crafted::Bytes three_periods = std::move(periods).finish();
    while (stream.size() % 3 != 0) {
        stream.insert(stream.end(), three_periods.begin(), three_periods.begin() + 13);
    }
    std::string text = encode_base64(stream);
    const std::string repeated = encode_base64(three_periods);
    text.reserve(characters);
    while (text.size() + repeated.size() <= characters) {
        text += repeated;
    }
    return text;
}

} // namespace qev_challenges::hypergraph::test
