/*
 * Chooses and records one round of moves between parts, working on the count tables in
 * RefineState. Candidates with a positive gain go first, each success offering the room it opens
 * to nodes waiting for that part; then come swaps, cycles, and finally the nodes still queued for
 * full parts. Both accepted and trial moves pass through take, which appends to the move log, and
 * undo_to rolls that log back to a marked length. Gains from the start of the round only rank and
 * filter, while move_gain gives the figure that is logged or summed, so the order of the steps
 * shapes the result. The counters start at zero only on construction, so one object serves one
 * run.
 */
#include "platform/module/refine_selection.h"

#include <algorithm>

namespace qev::module::refine {

namespace {

// Higher gain first, then the lower node.
struct RankedBefore {
    // The gain array is indexed by node number. Since equal gains fall back to the node number,
    // two different nodes never compare as equal, and std::sort, which is not stable, still gives
    // a single possible order.
    const std::int32_t* gain;
    bool operator()(std::int32_t a, std::int32_t b) const {
        return gain[a] != gain[b] ? gain[a] > gain[b] : a < b;
    }
};

} // namespace

// Copies the caller's part sizes into the state and works on that copy, so the array passed in
// stays as it was while sizes_ follows each take and undo. Both ends of each part's queue are set
// to -1, which is how wait_for and pop_waiting recognise an empty queue.
MoveSelection::MoveSelection(const Incidence& graph, RefineState& state,
                             const std::int32_t* part_sizes, std::int32_t max_part_size)
    : graph_(graph), state_(state), max_part_size_(max_part_size), sizes_(state.part_sizes.data()),
      connections_(
          state.connections_of(static_cast<std::uint64_t>(graph.num_nodes), graph.num_parts)) {
    for (std::int32_t p = 0; p < graph.num_parts; ++p) {
        sizes_[p] = part_sizes[p];
        state_.wait_head[p] = -1;
        state_.wait_tail[p] = -1;
    }
}

std::int32_t MoveSelection::run() {
    rank_candidates();
    rank_enablers();
    for (std::int32_t i = 0; i < candidates_; ++i) {
        try_node(state_.order[i]);
        // Room opened by this move goes to waiting nodes before the next candidate is tried; those
        // nodes were ranked earlier, so a weaker candidate does not get in ahead of them.
        offer_opened_parts();
    }
    // Swaps and cycles leave the part sizes as they were, so no part is offered after them.
    swap_between_parts();
    cycle_through_parts();
    for (std::int32_t p = 0; p < graph_.num_parts; ++p) {
        enable_waiting(p);
        offer_opened_parts();
    }
    return taken_;
}

void MoveSelection::rank_candidates() {
    for (std::int32_t v = 0; v < graph_.num_nodes; ++v)
        if (state_.best_part[v] >= 0 && state_.best_gain[v] > 0)
            state_.order[candidates_++] = v;
    // Only the first candidates_ entries of order are filled, so the sort stops there.
    std::sort(state_.order.data(), state_.order.data() + candidates_,
              RankedBefore{state_.best_gain.data()});
}

void MoveSelection::rank_enablers() {
    std::int32_t* enablers = state_.enablers.data();
    // -1 marks an unused place; the insertion below treats it as ranking behind any node.
    std::fill(enablers, enablers + state_.enablers.size(), -1);
    // Ranked by what leaving costs them when they go where there was room.
    const RankedBefore before{state_.room_gain.data()};
    for (std::int32_t v = 0; v < graph_.num_nodes; ++v) {
        if (state_.room_part[v] < 0)
            continue;
        std::int32_t* kept = enablers + state_.counted_partition[v] * enablers_per_part;
        // Insertion into the part's short ranked list.
        std::int32_t at = enablers_per_part;
        // Walks up from the end past unused places and weaker nodes. With gains 5, 2 and an unused
        // third place, a node of gain 3 passes the unused place and the 2, stops below the 5, and
        // pushes the 2 down one. Nodes come in rising order, so an equal gain stays behind the
        // lower node.
        while (at > 0 && (kept[at - 1] < 0 || before(v, kept[at - 1])))
            --at;
        // The list is full and its last node ranks ahead of this one.
        if (at == enablers_per_part)
            continue;
        for (std::int32_t i = enablers_per_part - 1; i > at; --i)
            kept[i] = kept[i - 1];
        kept[at] = v;
    }
}

void MoveSelection::swap_between_parts() {
    std::int32_t* order = state_.swap_order.data();
    std::int32_t count = 0;
    // Unlike rank_candidates, this keeps nodes whose best gain is zero or negative: a node at -1
    // can still make a good pair with one at 4.
    for (std::int32_t v = 0; v < graph_.num_nodes; ++v)
        if (state_.best_part[v] >= 0)
            order[count++] = v;
    const std::int32_t* from = state_.counted_partition.data();
    const std::int32_t* to = state_.best_part.data();
    const RankedBefore ranked{state_.best_gain.data()};
    // Grouped by (own part, wanted part), each group ranked.
    std::sort(order, order + count, [&](std::int32_t a, std::int32_t b) {
        if (from[a] != from[b])
            return from[a] < from[b];
        if (to[a] != to[b])
            return to[a] < to[b];
        return ranked(a, b);
    });
    for (std::int32_t begin = 0; begin < count;) {
        std::int32_t end = begin;
        while (end < count && from[order[end]] == from[order[begin]] &&
               to[order[end]] == to[order[begin]])
            ++end;
        const std::int32_t own = from[order[begin]], wanted = to[order[begin]];
        // Each pair of parts is handled once, from the side of the lower part. The group (1, 3)
        // looks up the key (3, 1), and the group (3, 1) is passed over when its own turn comes.
        if (own < wanted) {
            // The group going the other way, found by the sort's own order.
            const auto key_before = [&](std::int32_t v, std::pair<std::int32_t, std::int32_t> key) {
                return std::pair{from[v], to[v]} < key;
            };
            const auto key_after = [&](std::pair<std::int32_t, std::int32_t> key, std::int32_t v) {
                return key < std::pair{from[v], to[v]};
            };
            const std::pair<std::int32_t, std::int32_t> back_key{wanted, own};
            const std::int32_t* ranked_end = order + count;
            const std::int32_t* back = std::lower_bound(static_cast<const std::int32_t*>(order),
                                                        ranked_end, back_key, key_before);
            const std::int32_t* back_end = std::upper_bound(back, ranked_end, back_key, key_after);
            swap_pairs(order + begin, order + end, back, back_end);
        }
        begin = end;
    }
}

// The slot of the first swap partner of (from, to) that has not moved yet, or -1.
std::int64_t MoveSelection::partner_slot(std::int32_t from, std::int32_t to) const {
    // The table is flat, with partners_per_pair entries for each ordered pair of parts. With 4
    // parts and 2 partners per pair, from 1 to 3 starts at (1 * 4 + 3) * 2 = 14 and uses slots 14
    // and 15. The product is taken in 64 bits because it grows with the square of the part count.
    const std::int64_t row =
        (static_cast<std::int64_t>(from) * graph_.num_parts + to) * state_.partners_per_pair;
    for (std::int32_t i = 0; i < state_.partners_per_pair; ++i) {
        const std::int32_t w = state_.swap_partners[row + i];
        if (w >= 0 && state_.moved[w] == 0 && state_.counted_partition[w] == from)
            return row + i;
    }
    return -1;
}

std::int32_t MoveSelection::partner(std::int32_t from, std::int32_t to) const {
    const std::int64_t slot = partner_slot(from, to);
    return slot >= 0 ? state_.swap_partners[slot] : -1;
}

std::int32_t MoveSelection::partner_gain(std::int32_t from, std::int32_t to) const {
    const std::int64_t slot = partner_slot(from, to);
    // The gain is the stored one, not a fresh count. cycle_floor stands in for a missing partner
    // in the sums, and try_cycle refuses a missing partner in any case.
    return slot >= 0 ? state_.swap_partner_gains[slot] : cycle_floor;
}

void MoveSelection::cycle_through_parts() {
    if (state_.partners_per_pair == 0)
        return;
    const std::int32_t k = graph_.num_parts;
    for (std::int32_t a = 0; a < k; ++a) {
        for (std::int32_t c = 0; c < k; ++c) {
            // Requiring a positive first leg loses no cycle: a positive sum has at least one
            // positive leg, and the loops over a and c also reach the same cycle starting from
            // that leg.
            if (c == a || partner_gain(a, c) <= 0)
                continue;
            // The third part that closes the best cycle a -> c -> d -> a at the round's start,
            // or none: a swap between a and c.
            std::int32_t best_d = -1, best_sum = partner_gain(a, c) + partner_gain(c, a);
            for (std::int32_t d = 0; d < k; ++d) {
                if (d == a || d == c)
                    continue;
                const std::int32_t sum =
                    partner_gain(a, c) + partner_gain(c, d) + partner_gain(d, a);
                // A third part must beat the plain swap strictly. With a swap worth 5 - 2 = 3, a
                // cycle worth 5 + 1 - 2 = 4 replaces it, while one worth 3 does not.
                if (sum > best_sum) {
                    best_sum = sum;
                    best_d = d;
                }
            }
            // The repeat ends because a successful cycle marks its nodes as moved, and
            // partner_slot then skips them until the pair has no gaining partner left.
            if (best_sum > 0 && try_cycle(a, c, best_d))
                --c; // the next partners of the same parts may close a cycle too
        }
    }
}

// Moves u from a to c, w from c to d and x from d to a; with d negative, u and x simply swap. The
// nodes are distinct because each partner must still be in its own source part. No size check is
// needed, as each part involved gives one node and receives one.
bool MoveSelection::try_cycle(std::int32_t a, std::int32_t c, std::int32_t d) {
    const std::int32_t u = partner(a, c), w = d >= 0 ? partner(c, d) : -1,
                       x = partner(d >= 0 ? d : c, a);
    if (u < 0 || x < 0 || (d >= 0 && w < 0))
        return false;
    const std::int32_t mark = taken_;
    // Each gain is measured after the takes before it, since those change the counts. Gains of 4,
    // -3 and 0 keep the cycle with a total of 1; 4, -3 and -1 add up to 0 and are undone.
    std::int32_t total = move_gain(graph_, state_, u, c);
    // The paired flag ties a move to the one logged after it, so it is set on each move of the
    // group but the last.
    take(u, c, total, true);
    if (d >= 0) {
        const std::int32_t w_gain = move_gain(graph_, state_, w, d);
        take(w, d, w_gain, true);
        total += w_gain;
    }
    const std::int32_t x_gain = move_gain(graph_, state_, x, a);
    take(x, a, x_gain, false);
    if (total + x_gain > 0)
        return true;
    undo_to(mark);
    return false;
}

void MoveSelection::swap_pairs(const std::int32_t* there, const std::int32_t* there_end,
                               const std::int32_t* back, const std::int32_t* back_end) {
    while (there != there_end && back != back_end) {
        const std::int32_t a = *there, b = *back;
        if (state_.moved[a] != 0) {
            ++there;
            continue;
        }
        if (state_.moved[b] != 0) {
            ++back;
            continue;
        }
        // Both lists run from best to worst gain, so once the leading pair does not gain by the
        // starting figures, no later pair can.
        if (state_.best_gain[a] + state_.best_gain[b] <= 0)
            return;
        const std::int32_t a_part = state_.counted_partition[a];
        const std::int32_t b_part = state_.counted_partition[b];
        const std::int32_t mark = taken_;
        const std::int32_t a_gain = move_gain(graph_, state_, a, b_part);
        take(a, b_part, a_gain, true);
        const std::int32_t b_gain = move_gain(graph_, state_, b, a_part);
        take(b, a_part, b_gain, false);
        // The starting gains only picked the pair; the exact sum decides. Either way both nodes
        // are passed, so a failed pair is not tried again with other partners here.
        if (a_gain + b_gain <= 0)
            undo_to(mark);
        ++there;
        ++back;
    }
}

void MoveSelection::try_node(std::int32_t v) {
    // The try limit also bounds the queues: one call adds at most one waiting entry, so a node
    // gets at most tries_per_node entries in a round.
    if (state_.moved[v] != 0 || state_.tries[v] >= tries_per_node)
        return;
    ++state_.tries[v];
    const std::int32_t own = state_.counted_partition[v];
    // A part's last node stays put, so single moves never empty a part.
    if (!graph_.valid_part(own) || sizes_[own] <= 1)
        return;
    // The round's first look at the node still holds where its gains have not dropped since:
    // then the node needs only its degree's counts, not a recount of every part.
    const Target best{state_.best_part[v], state_.best_gain[v]};
    const Target first_room{state_.room_part[v], state_.room_gain[v]};
    for (const Target& target : {best, first_room}) {
        if (target.part < 0 || target.gain <= 0 || sizes_[target.part] >= max_part_size_)
            continue;
        // If the gain was 3 at the start and is now 3 or more, the move is taken at once. If it
        // fell to 2, the node goes on to the full recount, where another part may now be better.
        if (const std::int32_t gain = move_gain(graph_, state_, v, target.part);
            gain >= target.gain) {
            take(v, target.part, gain, false);
            state_.opened_parts[opened_++] = own;
            return;
        }
    }
    // Its gain is judged again when room appears or an enabler is sought.
    if (first_room.gain <= 0 && best.part >= 0 && best.gain > 0 &&
        sizes_[best.part] >= max_part_size_) {
        wait_for(best.part, v);
        return;
    }
    const NodeGains gains = node_gains(graph_, state_, v, connections_);
    // The same counts are used for two choices: first the best part with room, and only when that
    // does not gain, the best part regardless of size, which is worth queueing for if it is full.
    const Target room = best_target(gains, graph_.num_parts, sizes_, max_part_size_, true);
    if (room.part >= 0 && room.gain > 0) {
        take(v, room.part, room.gain, false);
        state_.opened_parts[opened_++] = own;
        return;
    }
    const Target any = best_target(gains, graph_.num_parts, sizes_, max_part_size_, false);
    if (any.part >= 0 && any.gain > 0 && sizes_[any.part] >= max_part_size_)
        wait_for(any.part, v);
}

void MoveSelection::offer_opened_parts() {
    while (opened_ > 0) {
        // This is a stack that try_node may push onto while it is being drained, so one move can
        // set off a chain through several parts. A popped node may settle elsewhere or not move at
        // all, which is why the size is tested again before each pop.
        const std::int32_t part = state_.opened_parts[--opened_];
        while (sizes_[part] < max_part_size_) {
            const std::int32_t v = pop_waiting(part);
            if (v < 0)
                break;
            try_node(v);
        }
    }
}

void MoveSelection::enable_waiting(std::int32_t part) {
    // The enablers are few and the same for every waiting node: after a run of waiting nodes that
    // none of them helps, the rest are not likely to do better.
    std::int32_t failures = 0;
    while (sizes_[part] >= max_part_size_ && failures < failed_enablings_per_part) {
        const std::int32_t v = pop_waiting(part);
        if (v < 0)
            return;
        // Nodes that have moved since they were queued are dropped without counting as failures. A
        // success resets the count and leaves the part as full as before, so the loop goes on to
        // the next waiting node.
        if (state_.moved[v] == 0)
            failures = enable_one(v, part) ? 0 : failures + 1;
    }
    // If the loop stopped because the part has room, the caller's offer_opened_parts serves the
    // rest of the queue; if the part is still full, that call drops it at once.
    state_.opened_parts[opened_++] = part;
}

// Node `waiting` wants into the full part `full`: moves the node of `full` whose leaving loses
// least out of the way first, when the two moves together still gain.
bool MoveSelection::enable_one(std::int32_t waiting, std::int32_t full) {
    const std::int32_t own = state_.counted_partition[waiting];
    if (sizes_[own] <= 1)
        return false;
    const std::int32_t wanted_gain = move_gain(graph_, state_, waiting, full);
    if (wanted_gain <= 0)
        return false;
    enum class Kind { out_of_the_way, swap };
    // Starting from 0 with a strict comparison means a pair that merely breaks even is refused,
    // and the first of equal options wins.
    std::int32_t best_total = 0, best_enabler = -1, best_part = -1;
    Kind best_kind = Kind::swap;
    const auto consider = [&](std::int32_t total, std::int32_t enabler, std::int32_t part,
                              Kind kind) {
        if (total > best_total) {
            best_total = total;
            best_enabler = enabler;
            best_part = part;
            best_kind = kind;
        }
    };
    // The full part's cheapest leavers, then its nodes that lose least by taking the waiting
    // node's place.
    const std::int32_t per_pair = state_.partners_per_pair;
    const std::int32_t* enablers = state_.enablers.data() + full * enablers_per_part;
    const std::int32_t* partners =
        state_.swap_partners.data() +
        (static_cast<std::int64_t>(full) * graph_.num_parts + own) * per_pair;
    // One index runs over both lists: the first enablers_per_part values read the leavers, the
    // rest read the swap partners for moves from full to own. A node may be in both and is then
    // simply weighed twice.
    for (std::int32_t i = 0; i < enablers_per_part + per_pair; ++i) {
        const std::int32_t w =
            i < enablers_per_part ? enablers[i] : partners[i - enablers_per_part];
        // The lists date from the start of the round, so a node that has moved since must be
        // skipped.
        if (w < 0 || w == waiting || state_.moved[w] != 0 || state_.counted_partition[w] != full)
            continue;
        const std::int32_t mark = taken_;
        // The enabler to its best part that had room at the start of the round (when it still
        // has), then the waiting node into the room it left.
        const std::int32_t room = state_.room_part[w];
        if (room >= 0 && room != full && sizes_[room] < max_part_size_) {
            const std::int32_t enabler_gain = move_gain(graph_, state_, w, room);
            // Tried for real and rolled back, because the waiting node's gain depends on the
            // counts after the enabler has left. If leaving costs 2 and the waiting node then
            // gains 5, the total is 3.
            take(w, room, enabler_gain, false);
            const std::int32_t total = enabler_gain + move_gain(graph_, state_, waiting, full);
            undo_to(mark);
            consider(total, w, room, Kind::out_of_the_way);
        }
        // The two nodes trading places.
        take(waiting, full, wanted_gain, true);
        const std::int32_t total = wanted_gain + move_gain(graph_, state_, w, own);
        undo_to(mark);
        consider(total, w, own, Kind::swap);
    }
    if (best_enabler < 0)
        return false;
    if (best_kind == Kind::out_of_the_way) {
        // The trial was undone, so the moves are made again, with the second gain measured after
        // the first take. The enabler goes first to free the place, so each move stands alone and
        // neither is marked as paired.
        take(best_enabler, best_part, move_gain(graph_, state_, best_enabler, best_part), false);
        take(waiting, full, move_gain(graph_, state_, waiting, full), false);
        state_.opened_parts[opened_++] = own;
    } else {
        // The waiting node enters while the part is still full, so the move is marked as paired
        // with the one that follows. Its old place is refilled at once, so no part is offered.
        take(waiting, full, wanted_gain, true);
        take(best_enabler, own, move_gain(graph_, state_, best_enabler, own), false);
    }
    return true;
}

void MoveSelection::take(std::int32_t v, std::int32_t to, std::int32_t gain, bool paired) {
    const std::int32_t from = state_.counted_partition[v];
    // Both log lengths are saved before move_pins runs, so that undo_to can cut the logs back to
    // where they stood before this move.
    state_.move_log_start[taken_] = state_.change_log_length;
    state_.move_event_start[taken_] = state_.mask_event_count;
    move_pins(graph_, state_, v, to, true);
    --sizes_[from];
    ++sizes_[to];
    state_.moved[v] = 1;
    state_.move_node[taken_] = v;
    state_.move_from[taken_] = from;
    state_.move_to[taken_] = to;
    state_.move_gain[taken_] = gain;
    state_.move_paired[taken_] = paired ? 1 : 0;
    ++taken_;
}

// Takes moves back newest first, since each was made on the counts left by the ones before it.
// Tries, queues and opened parts are not restored, so callers push an opened part only after a
// move is final.
void MoveSelection::undo_to(std::int32_t length) {
    while (taken_ > length) {
        --taken_;
        const std::int32_t v = state_.move_node[taken_];
        const std::int32_t from = state_.move_from[taken_];
        move_pins(graph_, state_, v, from, false);
        state_.change_log_length = state_.move_log_start[taken_];
        state_.mask_event_count = state_.move_event_start[taken_];
        --sizes_[state_.move_to[taken_]];
        ++sizes_[from];
        state_.moved[v] = 0;
    }
}

// Appends to a first-in, first-out list linked through wait_next. Entries are numbered by a
// running counter and not reused within the round.
void MoveSelection::wait_for(std::int32_t part, std::int32_t v) {
    const std::int32_t entry = wait_entries_++;
    state_.wait_node[entry] = v;
    state_.wait_next[entry] = -1;
    if (state_.wait_tail[part] < 0)
        state_.wait_head[part] = entry;
    else
        state_.wait_next[state_.wait_tail[part]] = entry;
    state_.wait_tail[part] = entry;
}

std::int32_t MoveSelection::pop_waiting(std::int32_t part) {
    const std::int32_t entry = state_.wait_head[part];
    if (entry < 0)
        return -1;
    state_.wait_head[part] = state_.wait_next[entry];
    // The tail must be cleared along with the head; otherwise the next wait_for would link its
    // entry behind one already removed, and the head would never reach it.
    if (state_.wait_head[part] < 0)
        state_.wait_tail[part] = -1;
    return state_.wait_node[entry];
}

} // namespace qev::module::refine
