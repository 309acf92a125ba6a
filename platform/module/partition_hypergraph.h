#pragma once
// The hypergraph the starting partition works on: node weights count the challenge's nodes a
// node stands for, edge weights the challenge's hyperedges merged into one edge.
#include "platform/driver/kit/kernel.h"

#include <cstdint>
#include <vector>

namespace qev::module::partition {

struct Hypergraph {
    std::vector<std::int32_t> node_weights;
    std::vector<std::int32_t> edge_weights;
    std::vector<std::int32_t> edge_offsets{0}; // one more than the edges
    std::vector<std::int32_t> pins;            // ascending within each edge
    std::vector<std::int32_t> node_offsets{0}; // one more than the nodes
    std::vector<std::int32_t> node_edges;      // ascending within each node

    std::int32_t num_nodes() const { return static_cast<std::int32_t>(node_weights.size()); }
    std::int32_t num_edges() const { return static_cast<std::int32_t>(edge_weights.size()); }
    std::int32_t edge_size(std::int32_t e) const { return edge_offsets[e + 1] - edge_offsets[e]; }
};

// The challenge's nodes with unit weights; negative hyperedge entries are skipped.
Hypergraph hypergraph_from_node_lists(std::int32_t num_nodes, const std::int32_t* node_offsets,
                                      const std::int32_t* node_hyperedges);

// The hypergraph in which node v becomes node cluster[v] (all below num_clusters). Hyperedges
// left with one pin are dropped, since no partition cuts them; identical hyperedges become one
// of their summed weight, which leaves every partition's connectivity the same and shortens
// every scan.
Hypergraph contract(const qev::kit::Launch& launch, const Hypergraph& fine,
                    const std::vector<std::int32_t>& cluster, std::int32_t num_clusters);

} // namespace qev::module::partition
