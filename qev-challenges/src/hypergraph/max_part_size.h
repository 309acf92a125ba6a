#pragma once
#include <cstdint>

namespace qev_challenges::hypergraph {

// The most nodes one part may hold: 3% above an even share, in single precision throughout,
// division first. Double precision would give one more for some counts (129367 nodes).
std::uint32_t max_part_size(std::uint32_t num_nodes, std::uint32_t num_parts);

} // namespace qev_challenges::hypergraph
