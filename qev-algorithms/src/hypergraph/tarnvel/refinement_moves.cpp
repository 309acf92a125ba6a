/*
 * Converts the slot arrays read back from the GPU into two parallel lists ordered by priority.
 * flagged_slots picks the positions, collect_moves builds and sorts one record per position, and
 * split_moves separates the records again for upload. Sorting whole records keeps each node with
 * its part.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/refinement_moves.h"

#include "qev-algorithms/src/hypergraph/tarnvel/failure_location.h"
#include "rt/checked.h"

#include <algorithm>

namespace tarnvel {

std::vector<std::uint64_t> flagged_slots(std::span<const std::int32_t> flags) {
    std::vector<std::uint64_t> slots;
    // Zero and negative flags are skipped: {0, 2, -1, 1} yields slots {1, 3}.
    for (std::uint64_t i = 0; i < flags.size(); ++i)
        if (flags[i] >= 1)
            slots.push_back(i);
    return slots;
}

void collect_moves(std::vector<RefinementMove>& moves, std::span<const std::uint64_t> slots,
                   std::span<const std::int32_t> nodes, std::span<const std::int32_t> parts,
                   std::span<const std::int32_t> priorities) {
    // Clearing keeps the capacity, so a refill within it does not allocate.
    moves.clear();
    for (const std::uint64_t i : slots) {
        const std::int32_t node = rt::checked_index(nodes, i, solver_location(186, 25));
        const std::int32_t part = rt::checked_index(parts, i, solver_location(186, 40));
        const std::int32_t priority = rt::checked_index(priorities, i, solver_location(186, 55));
        moves.push_back({node, part, priority});
    }
    // Stability makes ties deterministic, because the records were appended in slot order.
    std::stable_sort(
        moves.begin(), moves.end(),
        [](const RefinementMove& a, const RefinementMove& b) { return a.priority > b.priority; });
}

void split_moves(std::span<const RefinementMove> moves, std::vector<std::int32_t>& move_nodes,
                 std::vector<std::int32_t>& move_parts) {
    move_nodes.clear();
    move_parts.clear();
    for (const RefinementMove& move : moves)
        move_nodes.push_back(move.node);
    for (const RefinementMove& move : moves)
        move_parts.push_back(move.part);
}

} // namespace tarnvel
