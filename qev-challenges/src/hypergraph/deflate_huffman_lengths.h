#pragma once
// Code lengths for a prefix code over symbols of given frequencies, no code longer than a limit,
// and the canonical codes those lengths give.
#include <cstdint>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph::deflate {

// One length per symbol, 0 for a symbol of frequency 0. The code is always complete, as every
// decoder accepts: with fewer than two symbols in use, one or two others of frequency 0 get a
// code of length 1 so that two codes of length 1 result. `max_length` must leave room for every
// symbol in use (2^max_length at least their count).
std::vector<std::uint8_t> limited_code_lengths(std::span<const std::uint32_t> frequencies,
                                               unsigned max_length);

// The canonical code of each symbol from its length (shorter codes first, equal lengths in
// symbol order), already reversed for the bit writer.
std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths);

} // namespace qev_challenges::hypergraph::deflate
