#pragma once
// Decodes the symbols of a canonical prefix code given by its code lengths. Codes of up to nine
// bits, nearly all of them in practice, come from one look-up of the next bits in a table of
// as many bits as the longest code, up to nine: a short code makes a small table. Longer ones
// come a bit at a time: after each bit, the codes of the current length are a contiguous range
// of values, so one comparison tells whether the bits so far are a whole code.
//
// The constructor is constexpr so that the fixed codes are built once, by the compiler. Plain
// arrays, not std::array: in metered code every call flushes the meter, a subscript operator
// included, and a dynamic block builds three codes.
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qev_challenges::hypergraph::deflate {

enum class CodeShape {
    complete,
    // Fewer codes than the lengths allow: decodable, but some bit strings name no symbol.
    incomplete,
    // More codes than the lengths allow: no prefix code.
    oversubscribed,
};

class HuffmanDecoder {
public:
    static constexpr unsigned kTableBits = 9;

    // A code of up to the table's bits and its symbol; length 0 where the bits start a longer
    // code or no code.
    struct Entry {
        std::uint16_t symbol;
        std::uint8_t length;
    };

    // Lengths at most kMaxCodeLength, at most kLiteralLengthSymbols of them.
    constexpr explicit HuffmanDecoder(std::span<const std::uint8_t> lengths);

    constexpr CodeShape shape() const noexcept { return shape_; }
    // How many symbols have a code.
    constexpr unsigned code_count() const noexcept { return code_count_; }
    // True for a code of one symbol, sent as one bit.
    constexpr bool single_one_bit_code() const noexcept {
        return code_count_ == 1 && count_[1] == 1;
    }
    // For the decoder's loops: the entry of the next bits is table()[bits & table_mask()],
    // taken when its length is not 0 and no more than the bits read ahead; else decode.
    constexpr const Entry* table() const noexcept { return table_; }
    constexpr std::uint32_t table_mask() const noexcept { return table_mask_; }
    // The symbol of the next code; nothing when the input ends first or the bits are no code.
    // `ended` tells the two apart.
    std::optional<unsigned> decode(BitReader& bits, bool& ended) const;

private:
    std::optional<unsigned> decode_bit_by_bit(BitReader& bits, bool& ended) const;

    // Zeroed by the constructor's initialisers, which clear each array at once, where a default
    // initialiser clears it an element at a time.
    Entry table_[std::size_t{1} << kTableBits];
    std::uint16_t count_[kMaxCodeLength + 1];
    // Symbols ordered by code: by length, then by symbol.
    std::uint16_t symbols_[kLiteralLengthSymbols];
    std::uint32_t table_mask_ = 0;
    CodeShape shape_ = CodeShape::complete;
    unsigned code_count_ = 0;
    // No code is longer: bits that are no code by then are none at all.
    unsigned longest_ = 0;
};

namespace huffman_detail {

// Each value of kTableBits bits with its bits in the opposite order.
struct ReversedBits {
    std::uint16_t of[std::size_t{1} << HuffmanDecoder::kTableBits];
};

constexpr ReversedBits reversed_bits() {
    ReversedBits reversed{};
    for (unsigned value = 0; value < (1u << HuffmanDecoder::kTableBits); ++value) {
        for (unsigned bit = 0; bit < HuffmanDecoder::kTableBits; ++bit) {
            if ((value >> bit) & 1) {
                reversed.of[value] |= 1u << (HuffmanDecoder::kTableBits - 1 - bit);
            }
        }
    }
    return reversed;
}

inline constexpr ReversedBits kReversed = reversed_bits();

} // namespace huffman_detail

constexpr HuffmanDecoder::HuffmanDecoder(std::span<const std::uint8_t> lengths)
    : table_{}, count_{}, symbols_{} {
    const std::uint8_t* const length_of = lengths.data();
    const auto symbol_count = static_cast<unsigned>(lengths.size());
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
        ++count_[length_of[symbol]];
    }
    code_count_ = symbol_count - count_[0];
    // Per length: the place of its first symbol in symbols_ and its first canonical code.
    std::uint16_t offset[kMaxCodeLength + 1]{};
    std::uint32_t next_code[kMaxCodeLength + 1]{};
    // Codes still free at the current length; below zero, the lengths over-subscribe.
    int left = 1;
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = 2 * left - count_[length];
        if (left < 0) {
            shape_ = CodeShape::oversubscribed;
            return;
        }
        if (count_[length] > 0) {
            longest_ = length;
        }
        if (length > 1) {
            offset[length] = static_cast<std::uint16_t>(offset[length - 1] + count_[length - 1]);
            code = (code + count_[length - 1]) << 1;
        }
        next_code[length] = code;
    }
    if (left > 0) {
        shape_ = CodeShape::incomplete;
    }
    const unsigned table_bits = longest_ < kTableBits ? longest_ : kTableBits;
    table_mask_ = (1u << table_bits) - 1;
    // The canonical codes in symbol order; each short one fills every table slot whose low bits
    // are its bits, sent first.
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
        const unsigned length = length_of[symbol];
        if (length == 0) {
            continue;
        }
        symbols_[offset[length]++] = static_cast<std::uint16_t>(symbol);
        const std::uint32_t canonical = next_code[length]++;
        if (length > table_bits) {
            continue;
        }
        const unsigned step = 1u << length;
        for (unsigned slot = huffman_detail::kReversed.of[canonical << (kTableBits - length)];
             slot <= table_mask_; slot += step) {
            table_[slot] = {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(length)};
        }
    }
}

} // namespace qev_challenges::hypergraph::deflate
