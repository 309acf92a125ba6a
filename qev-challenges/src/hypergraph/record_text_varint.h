#pragma once
// The variable-length unsigned numbers of the compact serialisation: seven bits a byte, low bits
// first, the high bit set on every byte but the last. A number has at most ten bytes, the tenth
// carrying only the 64th bit.
#include <cstdint>
#include <vector>

namespace qev_challenges::hypergraph {

inline constexpr unsigned kMaxVarintBytes = 10;

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value);

} // namespace qev_challenges::hypergraph
