// The refinement kernels. compute_refinement_moves finds, for every node, the part whose move
// lowers the connectivity metric most, then keeps a set of such moves in which no two nodes
// share a hyperedge: their gains cannot interfere, so any order and any subset of them that
// execute_refinement_moves applies lowers the metric by exactly their gains.
#include "platform/driver/kit/kernel.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// Counters per part that one node thread may use in its share of the scratch buffer.
constexpr std::uint64_t scratch_per_thread = 3000;

struct BestMove {
    std::int32_t part = -1;
    std::int32_t gain = 0;
};

// The best strictly improving move of node v that the part sizes allow. `touched` counts, per
// part, the hyperedges of v that hold a node of that part; it is all zero on entry and on exit.
BestMove best_move(std::uint64_t v, std::int32_t num_parts, std::int32_t max_part_size,
                   const std::int32_t* node_hyperedges, const std::int32_t* node_offsets,
                   const std::int32_t* hyperedge_nodes, const std::int32_t* hyperedge_offsets,
                   const std::int32_t* partition, const std::int32_t* part_sizes,
                   std::uint64_t* touched) {
    const std::int32_t own = partition[v];
    BestMove best;
    if (own < 0 || own >= num_parts || part_sizes[own] <= 1)
        return best;
    const std::int32_t degree = node_offsets[v + 1] - node_offsets[v];
    std::int32_t leaving_gain = 0; // hyperedges in which v is its part's only node
    std::vector<std::int32_t> seen_parts;
    for (std::int32_t i = node_offsets[v]; i < node_offsets[v + 1]; ++i) {
        const std::int32_t e = node_hyperedges[i];
        std::int32_t own_count = 0;
        for (std::int32_t j = hyperedge_offsets[e]; j < hyperedge_offsets[e + 1]; ++j) {
            const std::int32_t part = partition[hyperedge_nodes[j]];
            if (part == own) {
                ++own_count;
            } else if (part >= 0 && part < num_parts &&
                       (touched[part] >> 32) != static_cast<std::uint64_t>(i) + 1) {
                // High word: the last incidence that counted this part, so each hyperedge
                // counts a part once.
                if ((touched[part] & 0xffffffffu) == 0)
                    seen_parts.push_back(part);
                touched[part] = ((static_cast<std::uint64_t>(i) + 1) << 32) |
                                ((touched[part] & 0xffffffffu) + 1);
            }
        }
        if (own_count == 1)
            ++leaving_gain;
    }
    for (const std::int32_t part : seen_parts) {
        const std::int32_t present = static_cast<std::int32_t>(touched[part] & 0xffffffffu);
        touched[part] = 0;
        const std::int32_t gain = leaving_gain - (degree - present);
        if (gain <= 0 || part_sizes[part] >= max_part_size)
            continue;
        if (gain > best.gain || (gain == best.gain && part_sizes[part] < part_sizes[best.part]))
            best = {part, gain};
    }
    return best;
}

} // namespace

void compute_refinement_moves(const qev::kit::Launch& launch, std::int32_t num_nodes,
                              std::int32_t num_parts, std::int32_t max_part_size,
                              std::int32_t num_hyperedges, const std::int32_t* node_hyperedges,
                              const std::int32_t* node_offsets, const std::int32_t* hyperedge_nodes,
                              const std::int32_t* hyperedge_offsets, const std::int32_t* partition,
                              const std::int32_t* part_sizes, std::int32_t* move_nodes,
                              std::int32_t* move_parts, std::int32_t* move_flags,
                              std::int32_t* move_priorities, std::int32_t* move_count, std::int32_t,
                              std::uint64_t* refine_scratch, std::uint64_t*) {
    *move_count = 0;
    if (num_nodes <= 0)
        return;
    const std::uint64_t nodes = static_cast<std::uint64_t>(num_nodes);
    const bool counters_fit = num_parts > 0 &&
                              static_cast<std::uint64_t>(num_parts) <= scratch_per_thread &&
                              launch.thread_count() >= nodes;
    launch.parallel_for(nodes, [&](std::uint64_t v) {
        BestMove best;
        if (counters_fit)
            best = best_move(v, num_parts, max_part_size, node_hyperedges, node_offsets,
                             hyperedge_nodes, hyperedge_offsets, partition, part_sizes,
                             refine_scratch + v * scratch_per_thread);
        move_nodes[v] = static_cast<std::int32_t>(v);
        move_parts[v] = best.part;
        move_priorities[v] = best.gain;
        move_flags[v] = 0;
    });

    // Largest gains first; a move is kept when none of its hyperedges is taken yet and the
    // sizes after the moves kept so far still allow it.
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t v = 0; v < nodes; ++v)
        if (move_parts[v] >= 0)
            candidates.push_back(v);
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
        return move_priorities[a] > move_priorities[b];
    });
    std::vector<bool> taken(num_hyperedges > 0 ? static_cast<std::size_t>(num_hyperedges) : 0);
    std::vector<std::int32_t> sizes(part_sizes, part_sizes + num_parts);
    std::int32_t kept = 0;
    for (const std::uint32_t v : candidates) {
        const std::int32_t from = partition[v];
        const std::int32_t to = move_parts[v];
        if (sizes[from] <= 1 || sizes[to] >= max_part_size)
            continue;
        bool free = true;
        for (std::int32_t i = node_offsets[v]; i < node_offsets[v + 1] && free; ++i)
            free = !taken[node_hyperedges[i]];
        if (!free)
            continue;
        for (std::int32_t i = node_offsets[v]; i < node_offsets[v + 1]; ++i)
            taken[node_hyperedges[i]] = true;
        --sizes[from];
        ++sizes[to];
        move_flags[v] = 1;
        ++kept;
    }
    *move_count = kept;
}
QEV_EXPORT_KERNEL(compute_refinement_moves)

// Applies the moves in the order given while the target part has room and the source part
// keeps a node; counts those applied.
void execute_refinement_moves(const qev::kit::Launch&, std::int32_t num_moves,
                              const std::int32_t* sorted_move_nodes,
                              const std::int32_t* sorted_move_parts, std::int32_t max_part_size,
                              std::int32_t* partition, std::int32_t* part_sizes,
                              std::int32_t* applied_count) {
    std::int32_t applied = 0;
    for (std::int32_t j = 0; j < num_moves; ++j) {
        const std::int32_t node = sorted_move_nodes[j];
        const std::int32_t to = sorted_move_parts[j];
        if (node < 0 || to < 0)
            continue;
        const std::int32_t from = partition[node];
        if (from == to || from < 0 || part_sizes[to] >= max_part_size || part_sizes[from] <= 1)
            continue;
        partition[node] = to;
        --part_sizes[from];
        ++part_sizes[to];
        ++applied;
    }
    *applied_count = applied;
}
QEV_EXPORT_KERNEL(execute_refinement_moves)
