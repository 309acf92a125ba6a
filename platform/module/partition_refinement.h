#pragma once
// k-way refinement on the connectivity metric, sum over edges of weight * (parts touched - 1),
// with the pin count of every (edge, part) pair kept up to date, so that a node's gains come
// from its own edges' counts and never from a rescan of their pins.
#include "platform/module/partition_hypergraph.h"

#include <cstdint>
#include <vector>

namespace qev::module::partition {

// The most weight each part may hold.
using Limits = std::vector<std::int64_t>;

class PartitionState {
public:
    PartitionState(const Hypergraph& graph, std::int32_t num_parts,
                   std::vector<std::int32_t> part_of);

    const Hypergraph& graph() const { return graph_; }
    std::int32_t num_parts() const { return num_parts_; }
    std::int32_t part(std::int32_t v) const { return part_of_[v]; }
    const std::vector<std::int32_t>& parts() const { return part_of_; }
    std::int64_t part_weight(std::int32_t p) const { return part_weights_[p]; }
    std::int64_t connectivity() const;
    void move(std::int32_t v, std::int32_t to);

    // The drop of the metric if v moved to `to`.
    std::int64_t gain_to(std::int32_t v, std::int32_t to) const;

    struct Move {
        std::int32_t part = -1; // -1: none
        std::int64_t gain = 0;  // drop of the metric
    };
    struct Choice {
        Move fitting; // the best part, other than v's, that stays within its limit with v
        Move wanted;  // the best part, other than v's, whatever its weight
    };
    // Only parts that share an edge with v are looked at, and for `fitting` also every other
    // part when `anywhere`. Reads the state only, so nodes may be looked at in parallel.
    Choice best_moves(std::int32_t v, const Limits& limits, bool anywhere) const;

private:
    const Hypergraph& graph_;
    std::int32_t num_parts_;
    std::int32_t words_; // 64-bit words of each edge's set of touched parts
    std::vector<std::int32_t> part_of_;
    std::vector<std::int64_t> part_weights_;
    std::vector<std::int32_t> pin_counts_;
    std::vector<std::uint64_t> touched_parts_;
};

// Passes of greedy moves: each node in turn goes to the part that lowers the metric most, or
// at no loss to a lighter part, while every part stays within its limit and keeps a node;
// then moves that full parts refused are made by pairs (swaps, or a move out of the full part
// to one with room). Every gain is exact when its move is made. Stops when a pass gains less
// than a thousandth of the metric, or after `max_passes`.
void refine(const qev::kit::Launch& launch, PartitionState& state, const Limits& limits,
            int max_passes);

} // namespace qev::module::partition
