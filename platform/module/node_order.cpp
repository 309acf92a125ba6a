/*
 * Turns one key per node into a linear order by repeated averaging. The keys are ranked once; each
 * round then turns the order into places, averages them over every edge, averages the edge results
 * over every node and ranks again. Both averaging steps run in parallel, and each writes only its
 * own slot from an array already complete, so the result does not depend on thread timing.
 */
#include "platform/module/node_order.h"

#include <algorithm>
#include <utility>

namespace qev::module::partition {
namespace {

// Pairing each key with its index makes ties fall to the lower index, so the result is fully
// determined: keys 5, 2, 5 give the order 1, 0, 2.
std::vector<std::int32_t> ranked(const std::vector<std::int64_t>& keys) {
    std::vector<std::pair<std::int64_t, std::int32_t>> keyed(keys.size());
    for (std::size_t v = 0; v < keys.size(); ++v)
        keyed[v] = {keys[v], static_cast<std::int32_t>(v)};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::int32_t> order(keys.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].second;
    return order;
}

} // namespace

std::vector<std::int32_t> smoothed_order(const qev::kit::Launch& launch, const Hypergraph& graph,
                                         std::vector<std::int64_t> keys, int rounds) {
    const std::int32_t n = graph.num_nodes();
    std::vector<std::int32_t> order = ranked(keys);
    std::vector<std::int64_t> place(static_cast<std::size_t>(n));
    std::vector<std::int64_t> edge_place(static_cast<std::size_t>(graph.num_edges()));
    for (int round = 0; round < rounds; ++round) {
        for (std::int32_t i = 0; i < n; ++i)
            place[order[i]] = i;
        launch.parallel_for(edge_place.size(), [&](std::uint64_t e) {
            std::int64_t sum = 0;
            for (std::int32_t i = graph.edge_offsets[e]; i < graph.edge_offsets[e + 1]; ++i)
                sum += place[graph.pins[i]];
            edge_place[e] = sum / graph.edge_size(static_cast<std::int32_t>(e));
        });
        launch.parallel_for(static_cast<std::uint64_t>(n), [&](std::uint64_t v) {
            const std::int32_t begin = graph.node_offsets[v], end = graph.node_offsets[v + 1];
            std::int64_t sum = 0;
            for (std::int32_t i = begin; i < end; ++i)
                sum += edge_place[graph.node_edges[i]];
            // Division drops the fraction: edges at 3 and 6 put the node at 4. A node without
            // edges uses its current place, not its old key, because places share the scale of the
            // means.
            keys[v] = begin < end ? sum / (end - begin) : place[v];
        });
        order = ranked(keys);
    }
    return order;
}

} // namespace qev::module::partition
