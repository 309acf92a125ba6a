// compute_node_preferences: grows the parts one after another from the hyperedge walk. Each
// part starts at the earliest free node of the walk (nodes ordered by the earliest cluster
// among their hyperedges) and then takes, while it is below its even share of the nodes, the
// free node with the fewest hyperedges the part does not touch yet, then the most it does, then
// the earliest walk place; the part is thus grown where it adds least connectivity.
// Every part ends at or below ceil(num_nodes / num_parts), so the assignment keeps the choice.
// Nodes with more hyperedges are placed first by the assignment.
#include "platform/driver/kit/kernel.h"
#include "platform/module/inverted_incidence.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <queue>
#include <vector>

namespace {

struct Candidate {
    std::int32_t touched;
    std::int32_t untouched;
    std::uint32_t position;
    std::uint32_t node;
    bool operator<(const Candidate& other) const {
        if (untouched != other.untouched)
            return untouched > other.untouched;
        if (touched != other.touched)
            return touched < other.touched;
        return position > other.position;
    }
};

} // namespace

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
    std::vector<std::uint32_t> position(nodes);
    for (std::uint32_t k = 0; k < nodes; ++k)
        position[line[k]] = k;

    // The hyperedges' node lists, inverted from the nodes' hyperedge lists.
    const qev::module::InvertedIncidence by_edge =
        qev::module::invert_incidence(nodes, node_offsets, node_hyperedges);
    const std::vector<std::int32_t>& edge_offsets = by_edge.offsets;
    const std::vector<std::uint32_t>& edge_nodes = by_edge.items;
    const std::size_t edge_count = edge_offsets.size() - 1;

    const std::uint64_t parts = num_parts > 0 ? static_cast<std::uint64_t>(num_parts) : 1;
    std::vector<std::int32_t> part_of(nodes, -1);
    std::vector<std::int32_t> touched(nodes, 0);
    std::vector<std::int32_t> edge_part(edge_count, -1);
    std::uint32_t next_free = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
        const std::uint64_t target = nodes * (p + 1) / parts - nodes * p / parts;
        const std::int32_t part = static_cast<std::int32_t>(p);
        std::priority_queue<Candidate> candidates;
        std::vector<std::uint32_t> scored;
        for (std::uint64_t taken = 0; taken < target; ++taken) {
            std::uint32_t v = nodes;
            while (!candidates.empty() && v == nodes) {
                const Candidate top = candidates.top();
                candidates.pop();
                if (part_of[top.node] < 0 && top.touched == touched[top.node])
                    v = top.node;
            }
            if (v == nodes) {
                while (part_of[line[next_free]] >= 0)
                    ++next_free;
                v = line[next_free];
            }
            part_of[v] = part;
            for (std::int32_t i = node_offsets[v]; i < node_offsets[v + 1]; ++i) {
                const std::int32_t e = node_hyperedges[i];
                if (e < 0 || edge_part[e] == part)
                    continue;
                edge_part[e] = part;
                for (std::int32_t j = edge_offsets[e]; j < edge_offsets[e + 1]; ++j) {
                    const std::uint32_t u = edge_nodes[j];
                    if (part_of[u] >= 0)
                        continue;
                    if (touched[u] == 0)
                        scored.push_back(u);
                    ++touched[u];
                    const std::int32_t degree = node_offsets[u + 1] - node_offsets[u];
                    candidates.push({touched[u], degree - touched[u], position[u], u});
                }
            }
        }
        // The counts only hold for the part being grown.
        for (const std::uint32_t u : scored)
            touched[u] = 0;
    }
    for (std::uint32_t v = 0; v < nodes; ++v)
        pref_parts[v] = part_of[v];
}
QEV_EXPORT_KERNEL(compute_node_preferences)
