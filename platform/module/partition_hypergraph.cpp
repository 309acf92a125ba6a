/*
 * Builds hypergraphs stored as flat lists in both directions, either from per-node hyperedge lists
 * or by contracting clusters of a finer hypergraph. Both routes fill the weights and the edge side
 * first and then derive the node side by inverting the pins. Contraction rewrites and hashes the
 * edges in parallel, then one thread groups identical ones and writes out the survivors.
 */
#include "platform/module/partition_hypergraph.h"

#include "platform/module/inverted_incidence.h"

#include <algorithm>

namespace qev::module::partition {
namespace {

// The nodes' edge lists from the edges' pin lists (each node's edges ascending).
void build_node_lists(Hypergraph& graph) {
    // Both weight vectors must be filled before this runs, since the edge and node counts are read
    // from their lengths.
    const InvertedIncidence by_node =
        invert_incidence(static_cast<std::uint32_t>(graph.num_edges()), graph.edge_offsets.data(),
                         graph.pins.data());
    // With 5 nodes and highest pin 2 this copies 4 offsets; the resize adds two equal to the last,
    // so nodes 3 and 4 get empty lists.
    graph.node_offsets = by_node.offsets;
    // Nodes after the last one any edge holds have no entries of their own.
    graph.node_offsets.resize(static_cast<std::size_t>(graph.num_nodes()) + 1,
                              graph.node_offsets.back());
    graph.node_edges.assign(by_node.items.begin(), by_node.items.end());
}

// The hash depends on the order of the pins, so equal sets match only once sorted and without
// repeats. Different lists may still collide, so equal hashes alone do not prove equal edges.
std::uint64_t hash_pins(const std::int32_t* begin, const std::int32_t* end) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (const std::int32_t* p = begin; p != end; ++p) {
        h ^= static_cast<std::uint32_t>(*p);
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

Hypergraph hypergraph_from_node_lists(std::int32_t num_nodes, const std::int32_t* node_offsets,
                                      const std::int32_t* node_hyperedges) {
    // The inversion visits nodes in ascending order, so each edge's pins come out ascending
    // without a sort.
    const InvertedIncidence by_edge =
        invert_incidence(static_cast<std::uint32_t>(num_nodes), node_offsets, node_hyperedges);
    Hypergraph graph;
    graph.node_weights.assign(static_cast<std::size_t>(num_nodes), 1);
    graph.edge_weights.assign(by_edge.offsets.size() - 1, 1);
    graph.edge_offsets = by_edge.offsets;
    graph.pins.assign(by_edge.items.begin(), by_edge.items.end());
    build_node_lists(graph);
    return graph;
}

Hypergraph contract(const qev::kit::Launch& launch, const Hypergraph& fine,
                    const std::vector<std::int32_t>& cluster, std::int32_t num_clusters) {
    Hypergraph coarse;
    coarse.node_weights.assign(static_cast<std::size_t>(num_clusters), 0);
    for (std::int32_t v = 0; v < fine.num_nodes(); ++v)
        coarse.node_weights[cluster[v]] += fine.node_weights[v];

    // Each edge's clusters, sorted and without repeats, in the edge's own stretch of the fine
    // pins: one thread per edge.
    const std::int32_t m = fine.num_edges();
    // Edge e keeps its fine offset here, but only the first sizes[e] entries of its stretch count
    // after repeats are removed. Pins in clusters 2, 1, 2 become 1, 2 with size 2.
    std::vector<std::int32_t> mapped(fine.pins.size());
    std::vector<std::int32_t> sizes(static_cast<std::size_t>(m));
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(m));
    launch.parallel_for(static_cast<std::uint64_t>(m), [&](std::uint64_t e) {
        std::int32_t* begin = mapped.data() + fine.edge_offsets[e];
        std::int32_t* end = mapped.data() + fine.edge_offsets[e + 1];
        for (std::int32_t* p = begin; p != end; ++p)
            *p = cluster[fine.pins[p - mapped.data()]];
        std::sort(begin, end);
        end = std::unique(begin, end);
        sizes[e] = static_cast<std::int32_t>(end - begin);
        hashes[e] = hash_pins(begin, end);
    });

    // Identical edges end up side by side; the first of each run keeps the summed weight.
    std::vector<std::int32_t> order;
    // Edges left out here keep a merged weight of 0, which is what drops them in the last loop.
    for (std::int32_t e = 0; e < m; ++e)
        if (sizes[e] >= 2)
            order.push_back(e);
    // Sizes are compared first because std::equal reads sizes[a] entries from b's stretch as well.
    const auto same_pins = [&](std::int32_t a, std::int32_t b) {
        return sizes[a] == sizes[b] && std::equal(mapped.begin() + fine.edge_offsets[a],
                                                  mapped.begin() + fine.edge_offsets[a] + sizes[a],
                                                  mapped.begin() + fine.edge_offsets[b]);
    };
    // Comparing the pins after hash and size keeps identical edges adjacent even when a different
    // edge has the same hash; by index alone, the two kinds could interleave and a run would
    // split. The index comes last, so each run starts with its lowest-numbered edge.
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        if (hashes[a] != hashes[b])
            return hashes[a] < hashes[b];
        if (sizes[a] != sizes[b])
            return sizes[a] < sizes[b];
        const auto first_a = mapped.begin() + fine.edge_offsets[a];
        const auto first_b = mapped.begin() + fine.edge_offsets[b];
        if (std::lexicographical_compare(first_a, first_a + sizes[a], first_b, first_b + sizes[b]))
            return true;
        if (std::lexicographical_compare(first_b, first_b + sizes[b], first_a, first_a + sizes[a]))
            return false;
        return a < b;
    });
    std::vector<std::int32_t> merged_weight(static_cast<std::size_t>(m), 0);
    // If edges 1 and 4 are identical with weights 2 and 3, edge 1 gets 5 and edge 4 stays at 0.
    // The inner loop takes at least the run's first edge, so i always advances.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        std::int32_t weight = 0;
        while (j < order.size() && hashes[order[j]] == hashes[order[i]] &&
               same_pins(order[i], order[j]))
            weight += fine.edge_weights[order[j++]];
        merged_weight[order[i]] = weight;
        i = j;
    }

    // Kept edges in their fine order: one pass, as each edge's place follows all before it.
    for (std::int32_t e = 0; e < m; ++e) {
        // Zero can mark a dropped edge because weights start at 1 and are only ever summed.
        if (merged_weight[e] == 0)
            continue;
        const auto first = mapped.begin() + fine.edge_offsets[e];
        coarse.pins.insert(coarse.pins.end(), first, first + sizes[e]);
        coarse.edge_offsets.push_back(static_cast<std::int32_t>(coarse.pins.size()));
        coarse.edge_weights.push_back(merged_weight[e]);
    }
    build_node_lists(coarse);
    return coarse;
}

} // namespace qev::module::partition
