/*
 * Takes one symbol off the reader by table look-up, or by a walk through the code lengths where
 * the table can't settle it; a failed decode drops no bits.
 */
#include "qev-challenges/src/hypergraph/deflate_huffman_decoder.h"

namespace qev_challenges::hypergraph::deflate {

std::optional<unsigned> HuffmanDecoder::decode(BitReader& bits, bool& ended) const {
    if (bits.count < kMaxCodeLength) {
        bits.ensure(kMaxCodeLength);
    }
    const Entry entry = table_[bits.bits & table_mask_];
    // A code longer than the bits held is cut off by the input's end, which the slow path reports.
    if (entry.length != 0 && entry.length <= bits.count) {
        bits.bits >>= entry.length;
        bits.count -= entry.length;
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
        if (length > bits.count) {
            ended = true;
            return std::nullopt;
        }
        code |= static_cast<int>((bits.bits >> (length - 1)) & 1);
        const int count = count_[length];
        // With lengths 1, 2, 2, bits 1 then 0 miss at length 1 (1 - 0 is not below 1), then give
        // code 2, first 2, index 1: symbols_[1].
        if (code - first < count) {
            bits.bits >>= length;
            bits.count -= length;
            return symbols_[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // An empty code lands here too, even with no input left.
    ended = false;
    return std::nullopt;
}

} // namespace qev_challenges::hypergraph::deflate
