#include "qev-challenges/src/hypergraph/max_part_size.h"

#include <cmath>

namespace qev_challenges::hypergraph {

std::uint32_t max_part_size(std::uint32_t num_nodes, std::uint32_t num_parts) {
#pragma clang fp contract(off)
    const float share = static_cast<float>(num_nodes) / static_cast<float>(num_parts);
    const float limit = std::ceil(share * 1.03f);
    // Toward positive infinity and saturating; a NaN (0 / 0) counts as below zero.
    if (!(limit > 0.0f)) {
        return 0;
    }
    if (limit >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(limit);
}

} // namespace qev_challenges::hypergraph
