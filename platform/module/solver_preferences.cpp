// compute_node_preferences: the starting partition. The nodes are laid on a line by the labels
// that hyperedge_clustering gave their hyperedges, the line is smoothed so that nodes sharing
// hyperedges lie close, cut into equal stretches, one per part, and then refined by moves and
// pairs of moves on the connectivity metric. Refinement ends in local minima that differ
// widely from one line to the next, so a few lines are made (smoothed further and further, and
// one by the hyperedges' own numbering), as many of them as the instance's size allows, those
// with the best plain cuts, are refined, and the best result is kept. Each node's
// preference is its part there. Nodes with more hyperedges come first in the assignment, so
// that if it must send nodes elsewhere, it is the less tied ones.
#include "platform/driver/kit/kernel.h"
#include "platform/module/node_order.h"
#include "platform/module/partition_refinement.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace {

namespace partition = qev::module::partition;

constexpr int first_smoothing_rounds = 30;
constexpr int further_smoothing_rounds = 10;
constexpr int refinement_passes = 8;
// Lines tried: as many as fit this many pins of work, from one to six.
constexpr std::int64_t pins_for_tries = 3'000'000;
constexpr std::int64_t most_tries = 6;

// The launch is not told the part-size limit, and the starting partition need not keep to it:
// the assignment holds parts to the real limit, sending what overflows a part to the nearest
// part with room, and the refinement after it works within that limit. Generated challenges
// allow only a few nodes above the even share, fewer than a group of tied nodes weighs, so a
// start held to that cuts such groups apart; parts allowed 10% above the even share (never
// below it) keep them whole, and what the assignment then moves is the least tied nodes.
std::int64_t start_part_limit(std::int32_t num_nodes, std::int32_t num_parts) {
    const std::int64_t even = (std::int64_t{num_nodes} + num_parts - 1) / num_parts;
    return std::max(even, std::int64_t{num_nodes} * 110 / (std::int64_t{num_parts} * 100));
}

// Each node at the median label of its hyperedges; without labels, at the median of their
// numbers.
std::vector<std::int64_t> median_labels(const qev::kit::Launch& launch, std::int32_t num_nodes,
                                        const std::int32_t* node_hyperedges,
                                        const std::int32_t* node_offsets,
                                        const std::int32_t* hyperedge_clusters) {
    std::vector<std::int64_t> keys(static_cast<std::size_t>(num_nodes), 0);
    launch.parallel_for(keys.size(), [&](std::uint64_t v) {
        std::vector<std::int32_t> labels;
        for (std::int32_t i = node_offsets[v]; i < node_offsets[v + 1]; ++i)
            if (node_hyperedges[i] >= 0)
                labels.push_back(hyperedge_clusters ? hyperedge_clusters[node_hyperedges[i]]
                                                    : node_hyperedges[i]);
        if (labels.empty())
            return;
        std::nth_element(labels.begin(), labels.begin() + labels.size() / 2, labels.end());
        keys[v] = labels[labels.size() / 2];
    });
    return keys;
}

// The line cut into equal stretches, one a part, in order.
std::vector<std::int32_t> stretches_of(const qev::kit::Launch& launch,
                                       const std::vector<std::int32_t>& order,
                                       std::int32_t num_parts) {
    const std::uint64_t n = order.size();
    std::vector<std::int32_t> stretches(n);
    launch.parallel_for(n, [&](std::uint64_t i) {
        stretches[order[i]] = static_cast<std::int32_t>(i * num_parts / n);
    });
    return stretches;
}

std::vector<std::int64_t> places(const qev::kit::Launch& launch,
                                 const std::vector<std::int32_t>& order) {
    std::vector<std::int64_t> place(order.size());
    launch.parallel_for(order.size(), [&](std::uint64_t i) { place[order[i]] = i; });
    return place;
}

} // namespace

void compute_node_preferences(const qev::kit::Launch& launch, std::int32_t num_nodes,
                              std::int32_t num_parts, std::int32_t,
                              const std::int32_t* node_hyperedges, const std::int32_t* node_offsets,
                              const std::int32_t* hyperedge_clusters, const std::int32_t*,
                              std::int32_t* pref_nodes, std::int32_t* pref_parts,
                              std::int32_t* pref_aux, std::int32_t* pref_priorities) {
    if (num_nodes <= 0 || num_parts <= 0)
        return;
    const partition::Hypergraph raw =
        partition::hypergraph_from_node_lists(num_nodes, node_offsets, node_hyperedges);
    std::vector<std::int32_t> itself(static_cast<std::size_t>(num_nodes));
    std::iota(itself.begin(), itself.end(), 0);
    // The same hypergraph without single-pin hyperedges and with repeats merged.
    const partition::Hypergraph graph = partition::contract(launch, raw, itself, num_nodes);
    const partition::Limits limits(static_cast<std::size_t>(num_parts),
                                   start_part_limit(num_nodes, num_parts));

    const std::int64_t pins =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(graph.pins.size()));
    const std::int64_t tries = std::clamp<std::int64_t>(pins_for_tries / pins, 1, most_tries);
    // Candidate lines: the walk's, smoothed further and further (where every try fits, also the
    // walk's own line, as smoothing folds a walk that closes on itself, around a ring), and one
    // by the hyperedges' own numbering, which often follows the structure the instance was built
    // from (nets numbered along a placement, say). Smoothing would blur that one: hyperedges
    // reach far as well as near, and their means pull every node toward the middle.
    std::vector<std::vector<std::int32_t>> lines;
    const std::vector<std::int64_t> labels =
        median_labels(launch, num_nodes, node_hyperedges, node_offsets, hyperedge_clusters);
    lines.push_back(partition::smoothed_order(launch, graph, labels, first_smoothing_rounds));
    for (std::int64_t attempt = 1; attempt < tries; ++attempt) {
        const bool walk_itself = tries == most_tries && attempt + 1 == tries;
        lines.push_back(walk_itself
                            ? partition::smoothed_order(launch, graph, labels, 0)
                            : partition::smoothed_order(launch, graph, places(launch, lines.back()),
                                                        further_smoothing_rounds));
    }
    lines.push_back(partition::smoothed_order(
        launch, graph, median_labels(launch, num_nodes, node_hyperedges, node_offsets, nullptr),
        0));

    // Refinement costs far more than a cut, so only the `tries` lines whose plain cuts are best
    // are refined; of those, the best refined partition is kept.
    std::vector<std::pair<std::int64_t, std::size_t>> cuts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const partition::PartitionState cut(graph, num_parts,
                                            stretches_of(launch, lines[i], num_parts));
        cuts.emplace_back(cut.connectivity(), i);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::int32_t> best;
    std::int64_t best_metric = 0;
    for (std::int64_t k = 0; k < tries; ++k) {
        partition::PartitionState state(graph, num_parts,
                                        stretches_of(launch, lines[cuts[k].second], num_parts));
        partition::refine(launch, state, limits, refinement_passes);
        const std::int64_t metric = state.connectivity();
        if (best.empty() || metric < best_metric) {
            best = state.parts();
            best_metric = metric;
        }
    }

    launch.parallel_for(static_cast<std::uint64_t>(num_nodes), [&](std::uint64_t v) {
        pref_nodes[v] = static_cast<std::int32_t>(v);
        pref_parts[v] = best[v];
        pref_aux[v] = 0;
        pref_priorities[v] = node_offsets[v + 1] - node_offsets[v];
    });
}
QEV_EXPORT_KERNEL(compute_node_preferences)
