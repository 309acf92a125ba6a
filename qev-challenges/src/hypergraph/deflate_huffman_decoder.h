#pragma once
// Decodes the symbols of a canonical prefix code given by its code lengths. Codes of up to nine
// bits, nearly all of them in practice, come from one look-up of the next nine bits; longer
// ones a bit at a time: after each bit, the codes of the current length are a contiguous range
// of values, so one comparison tells whether the bits so far are a whole code.
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <array>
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
    // Lengths at most kMaxCodeLength, at most kLiteralLengthSymbols of them.
    explicit HuffmanDecoder(std::span<const std::uint8_t> lengths);

    CodeShape shape() const noexcept { return shape_; }
    // How many symbols have a code.
    unsigned code_count() const noexcept { return code_count_; }
    // True for a code of one symbol, sent as one bit.
    bool single_one_bit_code() const noexcept { return code_count_ == 1 && count_[1] == 1; }
    // The symbol of the next code; nothing when the input ends first or the bits are no code.
    // `ended` tells the two apart.
    std::optional<unsigned> decode(BitReader& bits, bool& ended) const;

private:
    static constexpr unsigned kTableBits = 9;

    // A code of up to kTableBits bits and its symbol; length 0 where the bits start a longer
    // code or no code.
    struct Entry {
        std::uint16_t symbol = 0;
        std::uint8_t length = 0;
    };

    std::optional<unsigned> decode_bit_by_bit(BitReader& bits, bool& ended) const;

    std::array<Entry, std::size_t{1} << kTableBits> table_{};
    std::array<std::uint16_t, kMaxCodeLength + 1> count_{};
    std::array<std::uint16_t, kLiteralLengthSymbols> symbols_{};
    CodeShape shape_ = CodeShape::complete;
    unsigned code_count_ = 0;
    // No code is longer: bits that are no code by then are none at all.
    unsigned longest_ = 0;
};

} // namespace qev_challenges::hypergraph::deflate
