#pragma once
// DEFLATE blocks for a whole input: LZ77 tokens in blocks of a bounded count, each block sent in
// whichever of the three block types takes the fewest bits.
#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"

#include <cstdint>
#include <span>

namespace qev_challenges::hypergraph::deflate {

// Writes `bytes` as blocks, the last one marked final; an empty input gives one empty block.
void write_blocks(std::span<const std::uint8_t> bytes, BitWriter& bits);

} // namespace qev_challenges::hypergraph::deflate
