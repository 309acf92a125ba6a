// hyperedge_clustering: labels hyperedges so that hyperedges sharing nodes get nearby labels.
// The hyperedges are walked across shared nodes, and each run of `cluster_size` consecutive
// hyperedges of that walk forms one cluster.
#include "platform/driver/kit/kernel.h"
#include "platform/module/inverted_incidence.h"

#include <algorithm>
#include <cstdint>
#include <vector>

void hyperedge_clustering(const qev::kit::Launch&, std::int32_t num_hyperedges,
                          std::int32_t cluster_size, const std::int32_t* hyperedge_nodes,
                          const std::int32_t* hyperedge_offsets, std::int32_t* hyperedge_clusters) {
    if (num_hyperedges <= 0)
        return;
    const std::uint32_t edges = static_cast<std::uint32_t>(num_hyperedges);
    const std::int32_t per_cluster = std::max<std::int32_t>(cluster_size, 1);

    // The nodes' hyperedge lists, inverted from the hyperedges' node lists.
    const qev::module::InvertedIncidence by_node =
        qev::module::invert_incidence(edges, hyperedge_offsets, hyperedge_nodes);
    const std::vector<std::int32_t>& node_offsets = by_node.offsets;
    const std::vector<std::uint32_t>& node_edges = by_node.items;
    const std::int32_t node_count = static_cast<std::int32_t>(node_offsets.size()) - 1;

    // Next comes the hyperedge with the most nodes already reached, the latest to get there
    // first among equals, so that the walk grows one front instead of spreading both ways.
    // A stack per reached count holds the candidates, so that each step costs no search: the
    // count only grows, and an entry left behind by a later count is passed over once its
    // hyperedge is ranked. Inherently serial: each step follows from the steps before it.
    std::vector<std::int32_t> reached(edges, 0);
    std::vector<bool> ranked(edges, false);
    std::vector<bool> node_reached(static_cast<std::size_t>(node_count), false);
    std::vector<std::vector<std::uint32_t>> by_reached(1);
    std::size_t highest = 0;
    std::int32_t rank = 0;
    std::uint32_t next_start = 0;
    while (true) {
        while (highest > 0 && by_reached[highest].empty())
            --highest;
        std::uint32_t e;
        if (!by_reached[highest].empty()) {
            e = by_reached[highest].back();
            by_reached[highest].pop_back();
            if (ranked[e])
                continue;
        } else {
            while (next_start < edges && ranked[next_start])
                ++next_start;
            if (next_start == edges)
                break;
            e = next_start;
        }
        ranked[e] = true;
        hyperedge_clusters[e] = rank++ / per_cluster;
        for (std::int32_t i = hyperedge_offsets[e]; i < hyperedge_offsets[e + 1]; ++i) {
            const std::int32_t v = hyperedge_nodes[i];
            if (v < 0 || node_reached[v])
                continue;
            node_reached[v] = true;
            for (std::int32_t j = node_offsets[v]; j < node_offsets[v + 1]; ++j) {
                const std::uint32_t next = node_edges[j];
                if (ranked[next])
                    continue;
                const std::size_t count = static_cast<std::size_t>(++reached[next]);
                if (by_reached.size() <= count)
                    by_reached.resize(count + 1);
                by_reached[count].push_back(next);
                highest = std::max(highest, count);
            }
        }
    }
}
QEV_EXPORT_KERNEL(hyperedge_clustering)
