#pragma once
// The header of a dynamic block: the code lengths of its literal/length and distance codes,
// run-length coded with the three repeat symbols and sent in a code-length code of their own.
#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph::deflate {

class DynamicHeader {
public:
    // One length per usable symbol of each alphabet, as the block's codes have them.
    DynamicHeader(std::span<const std::uint8_t> literal_length_lengths,
                  std::span<const std::uint8_t> distance_lengths);

    std::uint64_t bit_count() const noexcept { return bit_count_; }
    void write(BitWriter& bits) const;

private:
    struct Run {
        std::uint8_t symbol;
        // The repeat count's extra bits, for the repeat symbols.
        std::uint8_t extra;
    };

    unsigned literal_count_;
    unsigned distance_count_;
    unsigned code_length_count_;
    std::vector<Run> runs_;
    std::vector<std::uint8_t> code_length_lengths_;
    std::vector<std::uint16_t> code_length_codes_;
    std::uint64_t bit_count_ = 0;
};

} // namespace qev_challenges::hypergraph::deflate
