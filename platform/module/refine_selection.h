#pragma once
// The choice of a round's moves, in the order the executor will apply them.
//
// Every node's best move was found in parallel from the counts at the start of the round. Those
// moves interfere: two nodes of one hyperedge leaving the same part both count the hyperedge as
// freed, and only one of them can. So the candidates are ranked (best gain first), and each one
// is judged again with the counts as the moves taken before it have left them: it is taken when
// its exact gain is still positive, into the best part that still has room. Because the
// executor applies the taken moves in exactly this order with the same size checks, the round
// lowers the metric by exactly the sum of the gains taken.
//
// Nodes that want to trade places, a in b's part wanting b's and b in a's part wanting a's, are
// paired best first and swapped when the pair gains: the executor applies a pair as one, so
// swaps go on when every part is full.
//
// Three nodes of three parts, each wanting the next one's part, are moved round as one group
// when the cycle gains.
//
// A move into a full part waits in that part's queue and is tried again when a node leaves the
// part. When the queues still hold improving moves at the end, a node that loses least by
// leaving the full part is moved out first (to a part with room, or to the waiting node's part
// as a swap that the executor applies as one), when the two together still gain.
//
// Each decision depends on the decisions before it, so this runs on one thread; it costs the
// degree and the touched parts of each candidate, not the pins of its hyperedges.
#include "platform/module/refine_pin_counts.h"

#include <cstdint>

namespace qev::module::refine {

class MoveSelection {
public:
    MoveSelection(const Incidence& graph, RefineState& state, const std::int32_t* part_sizes,
                  std::int32_t max_part_size);

    // Takes the round's moves into state.move_*; returns how many.
    std::int32_t run();

private:
    void rank_candidates();
    void rank_enablers();
    void swap_between_parts();
    void cycle_through_parts();
    bool try_cycle(std::int32_t a, std::int32_t c, std::int32_t d);
    std::int64_t partner_slot(std::int32_t from, std::int32_t to) const;
    std::int32_t partner(std::int32_t from, std::int32_t to) const;
    std::int32_t partner_gain(std::int32_t from, std::int32_t to) const;
    void swap_pairs(const std::int32_t* there, const std::int32_t* there_end,
                    const std::int32_t* back, const std::int32_t* back_end);
    void try_node(std::int32_t v);
    void offer_opened_parts();
    void enable_waiting(std::int32_t part);
    bool enable_one(std::int32_t waiting, std::int32_t part);

    void take(std::int32_t v, std::int32_t to, std::int32_t gain, bool paired);
    void undo_to(std::int32_t length);
    void wait_for(std::int32_t part, std::int32_t v);
    std::int32_t pop_waiting(std::int32_t part);

    const Incidence& graph_;
    RefineState& state_;
    std::int32_t max_part_size_;
    std::int32_t* sizes_;
    std::int32_t* connections_;
    std::int32_t taken_ = 0;
    std::int32_t opened_ = 0;
    std::int32_t wait_entries_ = 0;
    std::int32_t candidates_ = 0;
};

} // namespace qev::module::refine
