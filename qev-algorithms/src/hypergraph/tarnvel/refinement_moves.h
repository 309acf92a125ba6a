#pragma once
// The host's share of a refinement round: the slots that hold moves, their records in
// priority order, and the two lists the GPU applies.
#include <cstdint>
#include <span>
#include <vector>

namespace tarnvel {

struct RefinementMove {
    std::int32_t node;
    std::int32_t part;
    std::int32_t priority;

    friend bool operator==(const RefinementMove&, const RefinementMove&) = default;
};

// Ascending slot positions whose flag is 1 or more.
std::vector<std::uint64_t> flagged_slots(std::span<const std::int32_t> flags);

// Refills `moves` with the record of every flagged slot, then orders them by priority, highest
// first, keeping slot order among equals.
void collect_moves(std::vector<RefinementMove>& moves, std::span<const std::uint64_t> slots,
                   std::span<const std::int32_t> nodes, std::span<const std::int32_t> parts,
                   std::span<const std::int32_t> priorities);

// Refills the two lists with the node and the part of every move, in order.
void split_moves(std::span<const RefinementMove> moves, std::vector<std::int32_t>& move_nodes,
                 std::vector<std::int32_t>& move_parts);

} // namespace tarnvel
