#pragma once
// Pin counts per (hyperedge, part), the parts each hyperedge touches, and the connectivity gains
// they give.
//
// With the connectivity metric (every hyperedge adds the number of parts it touches, less one),
// moving node v from part a to part b changes hyperedge e only at the two ends: e leaves a when
// v was its last node there (count 1), and e enters b when it had no node there (count 0). So
// gain(v, b) = #{e of v : count(e, a) = 1} - #{e of v : count(e, b) = 0}
//            = benefit(v) - degree(v) + connections(v, b),
// where connections(v, b) counts the hyperedges of v that touch b. Both terms come from counts
// alone: a node's gains cost its degree plus the parts its hyperedges touch, never a rescan of
// their pins.
#include "platform/driver/kit/kernel.h"
#include "platform/module/refine_scratch.h"

#include <cstdint>

namespace qev::module::refine {

struct Incidence {
    std::int32_t num_nodes = 0;
    std::int32_t num_parts = 0;
    std::int32_t num_hyperedges = 0;
    const std::int32_t* node_hyperedges = nullptr;
    const std::int32_t* node_offsets = nullptr;
    const std::int32_t* hyperedge_nodes = nullptr;
    const std::int32_t* hyperedge_offsets = nullptr;

    bool valid_part(std::int32_t part) const { return part >= 0 && part < num_parts; }
};

// Counts every hyperedge's pins from `partition` and takes it as the counted partition.
void build_pin_counts(const kit::Launch& launch, const Incidence& graph,
                      const std::int32_t* partition, RefineState& state);

// Brings the counts from the counted partition to `partition`, touching only the hyperedges of
// nodes whose part differs; tells whether any did.
bool sync_pin_counts(const kit::Launch& launch, const Incidence& graph,
                     const std::int32_t* partition, RefineState& state);

// Moves node v's pins from its counted part to `to`, one thread at a time; with `log_changes`,
// logs the hyperedges in which other nodes' gains change.
void move_pins(const Incidence& graph, RefineState& state, std::int32_t v, std::int32_t to,
               bool log_changes);

// Brings every node's connections up to date with the logged parts that hyperedges entered or
// left.
void apply_mask_events(const kit::Launch& launch, const Incidence& graph, RefineState& state);

// Hyperedges of v in which v is its counted part's only node.
std::int32_t node_benefit(const Incidence& graph, const RefineState& state, std::int32_t v);

// Stamps the logged hyperedges and the moved nodes with the round.
void stamp_logged_changes(RefineState& state, std::int32_t moves);

// What a node's hyperedges say about its moves.
struct NodeGains {
    std::int32_t own = -1;
    std::int32_t benefit = 0; // hyperedges that leave the own part with the node
    std::int32_t degree = 0;
    std::int32_t* connections = nullptr; // per part; unset for the own part

    std::int32_t gain_to(std::int32_t part) const { return benefit - degree + connections[part]; }
};

// Fills `connections` (num_parts counters) for node v in its counted part.
NodeGains node_gains(const Incidence& graph, const RefineState& state, std::int32_t v,
                     std::int32_t* connections);

// The exact gain of moving v from its counted part to `to`, from its degree's counts alone.
std::int32_t move_gain(const Incidence& graph, const RefineState& state, std::int32_t v,
                       std::int32_t to);

struct Target {
    std::int32_t part = -1;
    std::int32_t gain = 0;
};

// The part other than the own one, touched by a hyperedge of the node, with the highest gain
// (ties: the smaller part, then the lower index); with `need_room`, only parts below the limit.
Target best_target(const NodeGains& gains, std::int32_t num_parts, const std::int32_t* part_sizes,
                   std::int32_t max_part_size, bool need_room);

} // namespace qev::module::refine
