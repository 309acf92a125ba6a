#include "qev-challenges/src/hypergraph/deflate_huffman_decoder.h"

#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"

namespace qev_challenges::hypergraph::deflate {

HuffmanDecoder::HuffmanDecoder(std::span<const std::uint8_t> lengths) {
    for (const std::uint8_t length : lengths) {
        ++count_[length];
    }
    code_count_ = static_cast<unsigned>(lengths.size()) - count_[0];
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        if (count_[length] > 0) {
            longest_ = length;
        }
    }
    // Codes still free at the current length; below zero, the lengths over-subscribe.
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = 2 * left - count_[length];
        if (left < 0) {
            shape_ = CodeShape::oversubscribed;
            return;
        }
    }
    if (left > 0) {
        shape_ = CodeShape::incomplete;
    }
    // Symbols ordered by code: by length, then by symbol.
    std::array<std::uint16_t, kMaxCodeLength + 2> offset{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        offset[length + 1] = offset[length] + count_[length];
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            symbols_[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        }
    }
    // The canonical codes in symbol order; each short one fills every table slot whose low bits
    // are its bits, sent first.
    std::array<std::uint32_t, kMaxCodeLength + 1> next{};
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        const std::uint32_t shorter = length == 1 ? 0 : count_[length - 1];
        code = (code + shorter) << 1;
        next[length] = code;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) {
            continue;
        }
        const std::uint32_t reversed = reverse_bits(next[length]++, length);
        if (length > kTableBits) {
            continue;
        }
        for (std::uint32_t slot = reversed; slot < table_.size(); slot += 1u << length) {
            table_[slot] = {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(length)};
        }
    }
}

std::optional<unsigned> HuffmanDecoder::decode(BitReader& bits, bool& ended) const {
    unsigned available = 0;
    const Entry& entry = table_[bits.peek(kTableBits, available)];
    if (entry.length != 0 && entry.length <= available) {
        bits.skip(entry.length);
        return entry.symbol;
    }
    return decode_bit_by_bit(bits, ended);
}

std::optional<unsigned> HuffmanDecoder::decode_bit_by_bit(BitReader& bits, bool& ended) const {
    // `code` is the bits read so far; `first` the first code of the current length and `index`
    // the place of that code's symbol.
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length <= longest_; ++length) {
        const std::optional<std::uint32_t> bit = bits.read(1);
        if (!bit) {
            ended = true;
            return std::nullopt;
        }
        code |= static_cast<int>(*bit);
        const int count = count_[length];
        if (code - first < count) {
            return symbols_[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    ended = false;
    return std::nullopt;
}

} // namespace qev_challenges::hypergraph::deflate
