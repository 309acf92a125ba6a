#pragma once
// The parameters an instance is generated from. The host makes them; generation reads only
// the hyperedge count.
#include <cstddef>
#include <cstdint>

namespace qev_challenges::hypergraph {

struct Track {
    std::uint32_t num_hyperedges;
};

static_assert(offsetof(Track, num_hyperedges) == 0, "the host writes the count at byte 0");

} // namespace qev_challenges::hypergraph
