// The refinement kernels. compute_refinement_moves brings its pin counts up to date with the
// partition, finds every node's best move in parallel, and then takes a ranked set of moves whose
// gains are exact given the moves ranked above them (refine_selection.h). Their priorities fall
// with the rank, so the host's sort hands them to execute_refinement_moves in the order they were
// judged, and the executor, applying them with the same size checks, lowers the metric by the sum
// of their gains.
#include "platform/driver/kit/kernel.h"
#include "platform/module/refine_move_code.h"
#include "platform/module/refine_pin_counts.h"
#include "platform/module/refine_selection.h"

#include <atomic>
#include <cstdint>

namespace {

using namespace qev::module::refine;

// Words of the scratch buffer per thread of the launch.
constexpr std::uint64_t scratch_per_thread = 3000;
// Marks a header whose counts belong to the instance it names.
constexpr std::uint64_t counts_built = 0x7265666e65636e74;

bool counts_are_for(const RefineState& state, const Incidence& graph) {
    return state.header[0] == counts_built &&
           state.header[1] == static_cast<std::uint64_t>(graph.num_nodes) &&
           state.header[2] == static_cast<std::uint64_t>(graph.num_parts) &&
           state.header[3] == static_cast<std::uint64_t>(graph.num_hyperedges);
}

void mark_counts_for(RefineState& state, const Incidence& graph) {
    state.header[0] = counts_built;
    state.header[1] = static_cast<std::uint64_t>(graph.num_nodes);
    state.header[2] = static_cast<std::uint64_t>(graph.num_parts);
    state.header[3] = static_cast<std::uint64_t>(graph.num_hyperedges);
}

// A node none of whose hyperedges changed where it matters, and which did not move, keeps its
// connections and benefit from the round before; only its targets are chosen again, since the
// part sizes may have changed.
bool node_unchanged(const Incidence& graph, const RefineState& state, std::uint64_t v,
                    std::int32_t round) {
    if (state.node_changed[v] >= round)
        return false;
    for (std::int32_t i = graph.node_offsets[v]; i < graph.node_offsets[v + 1]; ++i)
        if (state.hyperedge_changed[graph.node_hyperedges[i]] >= round)
            return false;
    return true;
}

void find_best_moves(const qev::kit::Launch& launch, const Incidence& graph, RefineState& state,
                     const std::int32_t* part_sizes, std::int32_t max_part_size, std::int32_t round,
                     bool rebuilt, bool connections_kept) {
    launch.parallel_for(static_cast<std::uint64_t>(graph.num_nodes), [&](std::uint64_t v) {
        const auto node = static_cast<std::int32_t>(v);
        state.moved[v] = 0;
        state.tries[v] = 0;
        state.best_part[v] = -1;
        state.best_gain[v] = 0;
        state.room_part[v] = -1;
        state.room_gain[v] = 0;
        if (!graph.valid_part(state.counted_partition[v]) ||
            graph.node_offsets[v] == graph.node_offsets[v + 1])
            return;
        NodeGains gains{state.counted_partition[v], state.benefit[v], state.degree[v],
                        state.connections_of(v, graph.num_parts)};
        if (connections_kept) {
            if (!node_unchanged(graph, state, v, round))
                state.benefit[v] = gains.benefit = node_benefit(graph, state, node);
        } else if (rebuilt || !node_unchanged(graph, state, v, round)) {
            gains = node_gains(graph, state, node, state.connections_of(v, graph.num_parts));
            state.benefit[v] = gains.benefit;
            state.degree[v] = gains.degree;
        }
        const Target best = best_target(gains, graph.num_parts, part_sizes, max_part_size, false);
        state.best_part[v] = best.part;
        state.best_gain[v] = best.gain;
        const Target room = best_target(gains, graph.num_parts, part_sizes, max_part_size, true);
        state.room_part[v] = room.part;
        state.room_gain[v] = room.gain;
    });
}

// For every ordered pair of parts (c, a), the nodes of c that lose least by moving to a: one
// item per part c, each keeping its own rows of the table.
void find_swap_partners(const qev::kit::Launch& launch, const Incidence& graph,
                        RefineState& state) {
    const std::int32_t per_pair = state.partners_per_pair;
    if (per_pair == 0)
        return;
    const std::int32_t k = graph.num_parts;
    launch.parallel_for(static_cast<std::uint64_t>(k), [&](std::uint64_t c) {
        std::int32_t* partners = state.swap_partners.data() + c * k * per_pair;
        std::int32_t* gains = state.swap_partner_gains.data() + c * k * per_pair;
        for (std::int32_t i = 0; i < k * per_pair; ++i)
            partners[i] = -1;
        for (std::int32_t w = 0; w < graph.num_nodes; ++w) {
            if (state.counted_partition[w] != static_cast<std::int32_t>(c) ||
                state.best_part[w] < 0)
                continue;
            const std::int32_t* connections = state.connections_of(w, k);
            const std::int32_t base = state.benefit[w] - state.degree[w];
            for (std::int32_t a = 0; a < k; ++a) {
                if (a == static_cast<std::int32_t>(c) || connections[a] == 0)
                    continue;
                const std::int32_t gain = base + connections[a];
                std::int32_t* row = partners + a * per_pair;
                std::int32_t* row_gains = gains + a * per_pair;
                // Nodes come in ascending order, so a tie keeps the earlier node.
                std::int32_t at = per_pair;
                while (at > 0 && (row[at - 1] < 0 || gain > row_gains[at - 1]))
                    --at;
                for (std::int32_t i = per_pair - 1; i > at; --i) {
                    row[i] = row[i - 1];
                    row_gains[i] = row_gains[i - 1];
                }
                if (at < per_pair) {
                    row[at] = w;
                    row_gains[at] = gain;
                }
            }
        }
    });
}

// The rounds end once a round would lower the metric by less than this share of it: the last
// rounds of a converging refinement cost as much as the first and gain almost nothing.
constexpr std::uint64_t smallest_worthwhile_share = 4000;

std::uint64_t metric_after_moves(const qev::kit::Launch& launch, const Incidence& graph,
                                 const RefineState& state) {
    std::uint64_t metric = 0;
    launch.parallel_for(static_cast<std::uint64_t>(graph.num_hyperedges), [&](std::uint64_t e) {
        std::uint64_t parts = 0;
        for (std::uint32_t w = 0; w < state.mask_words; ++w)
            parts += static_cast<std::uint64_t>(
                __builtin_popcountll(state.part_masks[e * state.mask_words + w]));
        if (parts > 1)
            std::atomic_ref<std::uint64_t>(metric).fetch_add(parts - 1, std::memory_order_relaxed);
    });
    return metric;
}

bool worth_a_round(const qev::kit::Launch& launch, const Incidence& graph, const RefineState& state,
                   std::int32_t taken) {
    std::int64_t gain = 0;
    for (std::int32_t i = 0; i < taken; ++i)
        gain += state.move_gain[i];
    return static_cast<std::uint64_t>(gain) * smallest_worthwhile_share >=
           metric_after_moves(launch, graph, state);
}

} // namespace

void compute_refinement_moves(const qev::kit::Launch& launch, std::int32_t num_nodes,
                              std::int32_t num_parts, std::int32_t max_part_size,
                              std::int32_t num_hyperedges, const std::int32_t* node_hyperedges,
                              const std::int32_t* node_offsets, const std::int32_t* hyperedge_nodes,
                              const std::int32_t* hyperedge_offsets, const std::int32_t* partition,
                              const std::int32_t* part_sizes, std::int32_t* move_nodes,
                              std::int32_t* move_parts, std::int32_t* move_flags,
                              std::int32_t* move_priorities, std::int32_t* move_count,
                              std::int32_t round, std::uint64_t* refine_scratch, std::uint64_t*) {
    *move_count = 0;
    if (num_nodes <= 0)
        return;
    const std::uint64_t nodes = static_cast<std::uint64_t>(num_nodes);
    // Every slot is written each round: none holds a move unless this round takes it.
    launch.parallel_for(nodes, [&](std::uint64_t v) {
        move_nodes[v] = static_cast<std::int32_t>(v);
        move_parts[v] = -1;
        move_flags[v] = 0;
        move_priorities[v] = 0;
    });
    if (num_parts <= 0 || max_part_size <= 0 || num_hyperedges < 0 || launch.thread_count() < nodes)
        return;
    const Incidence graph{num_nodes,    num_parts,       num_hyperedges,   node_hyperedges,
                          node_offsets, hyperedge_nodes, hyperedge_offsets};
    RefineState state = carve_refine_state(
        refine_scratch, launch.thread_count() * scratch_per_thread, num_nodes, num_parts,
        num_hyperedges, static_cast<std::uint64_t>(node_offsets[num_nodes]));
    if (!state.fits)
        return;
    // Changes made in this round carry the next round's number: the next round looks at them.
    state.stamp = round + 1;
    state.change_log_length = 0;
    state.mask_event_count = 0;
    const bool rebuilt = round <= 0 || !counts_are_for(state, graph);
    // Connections follow the moves this kernel took; when the partition went elsewhere, the
    // nodes it touched count theirs again.
    bool connections_kept = false;
    if (rebuilt) {
        build_pin_counts(launch, graph, partition, state);
        mark_counts_for(state, graph);
    } else {
        connections_kept = !sync_pin_counts(launch, graph, partition, state);
    }
    find_best_moves(launch, graph, state, part_sizes, max_part_size, round, rebuilt,
                    connections_kept);
    find_swap_partners(launch, graph, state);

    // Judged on one thread: see refine_selection.h.
    MoveSelection selection(graph, state, part_sizes, max_part_size);
    const std::int32_t taken = selection.run();
    stamp_logged_changes(state, taken);
    apply_mask_events(launch, graph, state);
    if (round > 0 && !worth_a_round(launch, graph, state, taken))
        return;

    launch.parallel_for(static_cast<std::uint64_t>(taken), [&](std::uint64_t i) {
        const std::int32_t v = state.move_node[i];
        move_parts[v] = state.move_to[i] | (state.move_paired[i] != 0 ? paired_with_next : 0);
        move_priorities[v] = taken - static_cast<std::int32_t>(i);
        move_flags[v] = 1;
    });
    *move_count = taken;
}
QEV_EXPORT_KERNEL(compute_refinement_moves)

namespace {

struct Sizes {
    std::int32_t* sizes;
    std::int32_t limit;
    bool fit(std::int32_t part) const { return sizes[part] >= 1 && sizes[part] <= limit; }
};

void move_node(std::int32_t node, std::int32_t to, std::int32_t* partition,
               std::int32_t* part_sizes) {
    --part_sizes[partition[node]];
    ++part_sizes[to];
    partition[node] = to;
}

// Applies every move of a group or none: the sizes are checked once all are made. The nodes of a
// group are distinct, so each one's part is still its own until the group is written.
std::int32_t apply_group(const std::int32_t* nodes, const std::int32_t* parts, std::int32_t begin,
                         std::int32_t end, std::int32_t max_part_size, std::int32_t* partition,
                         std::int32_t* part_sizes) {
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t to = part_of(parts[i]);
        if (nodes[i] < 0 || to < 0 || partition[nodes[i]] < 0 || partition[nodes[i]] == to)
            return 0;
        for (std::int32_t j = begin; j < i; ++j)
            if (nodes[j] == nodes[i])
                return 0;
    }
    for (std::int32_t i = begin; i < end; ++i) {
        --part_sizes[partition[nodes[i]]];
        ++part_sizes[part_of(parts[i])];
    }
    const Sizes sizes{part_sizes, max_part_size};
    bool fit = true;
    for (std::int32_t i = begin; i < end; ++i)
        fit = fit && sizes.fit(partition[nodes[i]]) && sizes.fit(part_of(parts[i]));
    if (!fit) {
        for (std::int32_t i = begin; i < end; ++i) {
            ++part_sizes[partition[nodes[i]]];
            --part_sizes[part_of(parts[i])];
        }
        return 0;
    }
    for (std::int32_t i = begin; i < end; ++i)
        partition[nodes[i]] = part_of(parts[i]);
    return end - begin;
}

} // namespace

// Applies the moves in the order given while the target part has room and the source part
// keeps a node (a group of moves each paired with the next: while that holds once all are made);
// counts those applied.
void execute_refinement_moves(const qev::kit::Launch&, std::int32_t num_moves,
                              const std::int32_t* sorted_move_nodes,
                              const std::int32_t* sorted_move_parts, std::int32_t max_part_size,
                              std::int32_t* partition, std::int32_t* part_sizes,
                              std::int32_t* applied_count) {
    std::int32_t applied = 0;
    for (std::int32_t j = 0; j < num_moves; ++j) {
        const std::int32_t node = sorted_move_nodes[j];
        const std::int32_t to = part_of(sorted_move_parts[j]);
        if (is_paired(sorted_move_parts[j]) && j + 1 < num_moves) {
            std::int32_t end = j + 1;
            while (end < num_moves && is_paired(sorted_move_parts[end - 1]))
                ++end;
            applied += apply_group(sorted_move_nodes, sorted_move_parts, j, end, max_part_size,
                                   partition, part_sizes);
            j = end - 1;
            continue;
        }
        if (node < 0 || to < 0)
            continue;
        const std::int32_t from = partition[node];
        if (from == to || from < 0 || part_sizes[to] >= max_part_size || part_sizes[from] <= 1)
            continue;
        move_node(node, to, partition, part_sizes);
        ++applied;
    }
    *applied_count = applied;
}
QEV_EXPORT_KERNEL(execute_refinement_moves)
