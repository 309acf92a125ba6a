#pragma once
// What the refinement keeps in its scratch buffer from one round to the next, and where.
//
// The buffer is zero-filled once, before the first round, and the host never touches it again,
// so it can carry the pin counts of every (hyperedge, part), the parts each hyperedge touches and
// the partition the counts describe. A round then only brings the counts up to date for the
// nodes that moved since (whatever the executor did with the proposed moves), instead of
// rescanning every hyperedge of every node.
#include <cstdint>
#include <span>

namespace qev::module::refine {

// Hands out consecutive typed stretches of the scratch buffer and remembers whether they all fit.
class ScratchCarver {
public:
    ScratchCarver(std::uint64_t* words, std::uint64_t word_count)
        : base_(words), word_count_(word_count) {}

    template <class T>
    std::span<T> take(std::uint64_t count) {
        static_assert(sizeof(std::uint64_t) % sizeof(T) == 0);
        const std::uint64_t words = (count * sizeof(T) + 7) / 8;
        if (words > word_count_ - used_) {
            fits_ = false;
            return {};
        }
        T* first = reinterpret_cast<T*>(base_ + used_);
        used_ += words;
        return {first, count};
    }

    bool fits() const { return fits_; }

private:
    std::uint64_t* base_;
    std::uint64_t word_count_;
    std::uint64_t used_ = 0;
    bool fits_ = true;
};

// Nodes of one part kept as enablers: those whose move out of the part loses least.
inline constexpr std::int32_t enablers_per_part = 4;
// Swap partners kept per ordered pair of parts, and the most parts for which they are kept.
inline constexpr std::int32_t swap_partners_per_pair = 8;
inline constexpr std::uint64_t parts_with_swap_partners = 256;
// Below every gain a cycle of swap partners can have: a pair of parts without one.
inline constexpr std::int32_t cycle_floor = -(std::int32_t{1} << 28);
// Waiting nodes in a row that no enabler of a full part helps before the part is given up.
inline constexpr std::int32_t failed_enablings_per_part = 64;
// How often one node may be tried in one round: a node waiting for room is tried again each
// time room appears in its wanted part.
inline constexpr std::int32_t tries_per_node = 4;

// The scratch buffer seen as the refinement's arrays. The first four words say for which
// instance the counts were built; everything else is rewritten before it is read in a round.
struct RefineState {
    std::span<std::uint64_t> header;
    // Bit p of hyperedge e's words: part p holds a node of e.
    std::span<std::uint64_t> part_masks;
    std::uint32_t mask_words = 0;
    // pin_counts[e * num_parts + p]: nodes of hyperedge e in part p.
    std::span<std::int32_t> pin_counts;
    // The partition the counts describe.
    std::span<std::int32_t> counted_partition;
    std::span<std::int32_t> hyperedge_dirty;
    // The round (plus one) in which a hyperedge's touched parts or a part's single pin last
    // changed, and in which a node last moved: a node whose stamps are all older keeps its
    // connections and benefit from the round before.
    std::span<std::int32_t> hyperedge_changed;
    std::span<std::int32_t> node_changed;
    std::span<std::int32_t> benefit;
    std::span<std::int32_t> degree;
    std::int32_t stamp = 0;
    // Hyperedges whose change matters to other nodes, logged by the moves a round takes; a move
    // taken back takes its entries back, so trials leave no stamps.
    std::span<std::int32_t> change_log;
    std::span<std::int32_t> move_log_start;
    std::int32_t change_log_length = 0;
    // (hyperedge, part * 2 + entered) for every part a taken move made a hyperedge enter or
    // leave: the connections of the hyperedge's nodes follow from these alone.
    std::span<std::int32_t> mask_events;
    std::span<std::int32_t> move_event_start;
    std::int32_t mask_event_count = 0;
    // Each node's best move at the start of the round, wherever it leads, and its best move into
    // a part that had room then.
    std::span<std::int32_t> best_part;
    std::span<std::int32_t> best_gain;
    std::span<std::int32_t> room_part;
    std::span<std::int32_t> room_gain;
    std::span<std::int32_t> moved;
    std::span<std::int32_t> tries;
    std::span<std::int32_t> order;
    std::span<std::int32_t> swap_order;
    // The moves taken so far in the round, in order; `move_paired` marks the first of a pair.
    std::span<std::int32_t> move_node;
    std::span<std::int32_t> move_from;
    std::span<std::int32_t> move_to;
    std::span<std::int32_t> move_gain;
    std::span<std::int32_t> move_paired;
    // Parts that room appeared in, still to offer to the nodes waiting for them.
    std::span<std::int32_t> opened_parts;
    std::span<std::int32_t> part_sizes;
    // Per part, a queue of nodes whose best move leads into it while it is full.
    std::span<std::int32_t> wait_head;
    std::span<std::int32_t> wait_tail;
    std::span<std::int32_t> wait_node;
    std::span<std::int32_t> wait_next;
    std::span<std::int32_t> enablers;
    // swap_partners[(c * num_parts + a) * partners_per_pair + i]: the nodes of part c whose move
    // to part a lost least at the start of the round (none when the parts are too many).
    std::span<std::int32_t> swap_partners;
    std::span<std::int32_t> swap_partner_gains;
    std::int32_t partners_per_pair = 0;
    // num_parts counters for every node, kept from round to round, and one more set for the
    // single-thread selection.
    std::span<std::int32_t> connections;
    bool fits = false;

    std::int32_t* connections_of(std::uint64_t slot, std::int32_t num_parts) const {
        return connections.data() + slot * static_cast<std::uint64_t>(num_parts);
    }
};

inline RefineState carve_refine_state(std::uint64_t* words, std::uint64_t word_count,
                                      std::int32_t num_nodes, std::int32_t num_parts,
                                      std::int32_t num_hyperedges, std::uint64_t num_pins) {
    const std::uint64_t n = static_cast<std::uint64_t>(num_nodes);
    const std::uint64_t k = static_cast<std::uint64_t>(num_parts);
    const std::uint64_t m = static_cast<std::uint64_t>(num_hyperedges);
    ScratchCarver carver(words, word_count);
    RefineState s;
    s.mask_words = static_cast<std::uint32_t>((k + 63) / 64);
    s.header = carver.take<std::uint64_t>(4);
    s.part_masks = carver.take<std::uint64_t>(m * s.mask_words);
    s.pin_counts = carver.take<std::int32_t>(m * k);
    s.counted_partition = carver.take<std::int32_t>(n);
    s.hyperedge_dirty = carver.take<std::int32_t>(m);
    s.hyperedge_changed = carver.take<std::int32_t>(m);
    s.node_changed = carver.take<std::int32_t>(n);
    s.benefit = carver.take<std::int32_t>(n);
    s.degree = carver.take<std::int32_t>(n);
    s.change_log = carver.take<std::int32_t>(num_pins);
    s.move_log_start = carver.take<std::int32_t>(n);
    s.mask_events = carver.take<std::int32_t>(4 * num_pins);
    s.move_event_start = carver.take<std::int32_t>(n);
    s.best_part = carver.take<std::int32_t>(n);
    s.best_gain = carver.take<std::int32_t>(n);
    s.room_part = carver.take<std::int32_t>(n);
    s.room_gain = carver.take<std::int32_t>(n);
    s.moved = carver.take<std::int32_t>(n);
    s.tries = carver.take<std::int32_t>(n);
    s.order = carver.take<std::int32_t>(n);
    s.swap_order = carver.take<std::int32_t>(n);
    s.move_node = carver.take<std::int32_t>(n);
    s.move_from = carver.take<std::int32_t>(n);
    s.move_to = carver.take<std::int32_t>(n);
    s.move_gain = carver.take<std::int32_t>(n);
    s.move_paired = carver.take<std::int32_t>(n);
    s.opened_parts = carver.take<std::int32_t>(n);
    s.part_sizes = carver.take<std::int32_t>(k);
    s.wait_head = carver.take<std::int32_t>(k);
    s.wait_tail = carver.take<std::int32_t>(k);
    s.wait_node = carver.take<std::int32_t>(n * tries_per_node);
    s.wait_next = carver.take<std::int32_t>(n * tries_per_node);
    s.enablers = carver.take<std::int32_t>(k * enablers_per_part);
    s.partners_per_pair = k <= parts_with_swap_partners ? swap_partners_per_pair : 0;
    s.swap_partners = carver.take<std::int32_t>(k * k * s.partners_per_pair);
    s.swap_partner_gains = carver.take<std::int32_t>(k * k * s.partners_per_pair);
    s.connections = carver.take<std::int32_t>((n + 1) * k);
    s.fits = carver.fits();
    return s;
}

} // namespace qev::module::refine
