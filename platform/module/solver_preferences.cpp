// compute_node_preferences: places each node on the line of hyperedge clusters by the earliest
// cluster among its hyperedges, and prefers for it the part that holds its stretch of that
// line when the nodes are cut into `num_parts` equal stretches. Nodes with more hyperedges are
// placed first; nodes without any come last and take whatever room is left.
#include "platform/driver/kit/kernel.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

void compute_node_preferences(const qev::kit::Launch& launch, std::int32_t num_nodes,
                              std::int32_t num_parts, std::int32_t,
                              const std::int32_t* node_hyperedges, const std::int32_t* node_offsets,
                              const std::int32_t* hyperedge_clusters, const std::int32_t*,
                              std::int32_t* pref_nodes, std::int32_t* pref_parts,
                              std::int32_t* pref_aux, std::int32_t* pref_priorities) {
    if (num_nodes <= 0)
        return;
    const std::uint32_t nodes = static_cast<std::uint32_t>(num_nodes);
    launch.parallel_for(nodes, [&](std::uint64_t v) {
        std::int32_t earliest = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t i = node_offsets[v]; i < node_offsets[v + 1]; ++i)
            earliest = std::min(earliest, hyperedge_clusters[node_hyperedges[i]]);
        pref_nodes[v] = static_cast<std::int32_t>(v);
        pref_aux[v] = earliest;
        pref_priorities[v] = node_offsets[v + 1] - node_offsets[v];
    });

    std::vector<std::uint32_t> line(nodes);
    std::iota(line.begin(), line.end(), 0u);
    std::stable_sort(line.begin(), line.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return pref_aux[a] < pref_aux[b]; });
    const std::uint64_t parts = num_parts > 0 ? static_cast<std::uint64_t>(num_parts) : 1;
    for (std::uint64_t position = 0; position < nodes; ++position)
        pref_parts[line[position]] = static_cast<std::int32_t>(position * parts / nodes);
}
QEV_EXPORT_KERNEL(compute_node_preferences)
