/*
 * Keeps, for each hyperedge, a row of node counts per part and a bit mask of its nonzero parts,
 * and turns them into move gains. A full build must come first; after it, a parallel sync applies
 * many part changes at once, while single moves update counts, masks and the counted partition
 * directly. Those moves can also log what they changed, and the logs are later replayed into the
 * nodes' connection counters and change stamps. Gains are read relative to the counted partition,
 * so it must change together with the counts.
 */
#include "platform/module/refine_pin_counts.h"

#include <atomic>

namespace qev::module::refine {

namespace {

// Rows are num_parts wide. The index is widened to 64 bits before multiplying, since hyperedges
// times parts can exceed 32 bits.
std::int32_t* counts_of(const RefineState& state, std::int32_t e, std::int32_t num_parts) {
    return state.pin_counts.data() + static_cast<std::uint64_t>(e) * num_parts;
}

std::uint64_t* mask_of(const RefineState& state, std::int32_t e) {
    return state.part_masks.data() + static_cast<std::uint64_t>(e) * state.mask_words;
}

// Part 70 lands in word 1, bit 6. The part must be valid, as a negative one would index before the
// mask.
void set_bit(std::uint64_t* mask, std::int32_t part) {
    mask[part / 64] |= std::uint64_t{1} << (part % 64);
}

void clear_bit(std::uint64_t* mask, std::int32_t part) {
    mask[part / 64] &= ~(std::uint64_t{1} << (part % 64));
}

// Derives the mask from final counts with plain writes, so no other thread may be changing this
// hyperedge's row or mask meanwhile.
void rebuild_mask(const RefineState& state, std::int32_t e, std::int32_t num_parts) {
    const std::int32_t* counts = counts_of(state, e, num_parts);
    std::uint64_t* mask = mask_of(state, e);
    for (std::uint32_t w = 0; w < state.mask_words; ++w)
        mask[w] = 0;
    for (std::int32_t p = 0; p < num_parts; ++p)
        if (counts[p] > 0)
            set_bit(mask, p);
}

// Packs part and direction into one integer: part 5 entered gives 11, part 5 left gives 10. There
// is no bounds check; the buffer holds two events per pin, which is what moving every node once
// can log at most.
void log_mask_event(RefineState& state, std::int32_t e, std::int32_t part, bool entered) {
    state.mask_events[2 * state.mask_event_count] = e;
    state.mask_events[2 * state.mask_event_count + 1] = part * 2 + (entered ? 1 : 0);
    ++state.mask_event_count;
}

// Several nodes of one hyperedge may change its row at once, so the add must be atomic. Relaxed
// order is enough because only the final sum matters.
void add_pin(std::int32_t* counts, std::int32_t part, std::int32_t delta) {
    std::atomic_ref<std::int32_t>(counts[part]).fetch_add(delta, std::memory_order_relaxed);
}

} // namespace

// Nodes with an invalid part are recorded in the counted partition but add no pins. Stamping
// everything as changed marks all results derived from earlier counts as outdated.
void build_pin_counts(const kit::Launch& launch, const Incidence& graph,
                      const std::int32_t* partition, RefineState& state) {
    const std::int32_t k = graph.num_parts;
    // Each iteration owns one hyperedge's row, so plain increments suffice here, unlike in the
    // sync.
    launch.parallel_for(static_cast<std::uint64_t>(graph.num_hyperedges), [&](std::uint64_t i) {
        const auto e = static_cast<std::int32_t>(i);
        std::int32_t* counts = counts_of(state, e, k);
        for (std::int32_t p = 0; p < k; ++p)
            counts[p] = 0;
        for (std::int32_t j = graph.hyperedge_offsets[e]; j < graph.hyperedge_offsets[e + 1]; ++j)
            if (const std::int32_t part = partition[graph.hyperedge_nodes[j]];
                graph.valid_part(part))
                ++counts[part];
        rebuild_mask(state, e, k);
        state.hyperedge_dirty[i] = 0;
        state.hyperedge_changed[i] = state.stamp;
    });
    launch.parallel_for(static_cast<std::uint64_t>(graph.num_nodes), [&](std::uint64_t v) {
        state.counted_partition[v] = partition[v];
        state.node_changed[v] = state.stamp;
    });
}

bool sync_pin_counts(const kit::Launch& launch, const Incidence& graph,
                     const std::int32_t* partition, RefineState& state) {
    const std::int32_t k = graph.num_parts;
    std::int32_t differed = 0;
    // Counts change by atomic integer adds, so the sums do not depend on the order of threads.
    launch.parallel_for(static_cast<std::uint64_t>(graph.num_nodes), [&](std::uint64_t v) {
        const std::int32_t was = state.counted_partition[v];
        const std::int32_t now = partition[v];
        if (was == now)
            return;
        // Threads may store this at the same time; all write 1, and the atomic store keeps that
        // from being a data race.
        std::atomic_ref<std::int32_t>(differed).store(1, std::memory_order_relaxed);
        for (std::int32_t i = graph.node_offsets[v]; i < graph.node_offsets[v + 1]; ++i) {
            const std::int32_t e = graph.node_hyperedges[i];
            std::int32_t* counts = counts_of(state, e, k);
            // The two ends are tested separately, so a node going from no valid part to part 3
            // only adds a pin.
            if (graph.valid_part(was))
                add_pin(counts, was, -1);
            if (graph.valid_part(now))
                add_pin(counts, now, 1);
            std::atomic_ref<std::int32_t>(state.hyperedge_dirty[e])
                .store(1, std::memory_order_relaxed);
            std::atomic_ref<std::int32_t>(state.hyperedge_changed[e])
                .store(state.stamp, std::memory_order_relaxed);
        }
        state.counted_partition[v] = now;
        state.node_changed[v] = state.stamp;
    });
    // Masks wait until all adds are done. If one node leaves a part with count 1 while another
    // enters, the count passes through 0 or 2 depending on thread order but ends at 1, so a mask
    // bit set during the adds could be wrong.
    launch.parallel_for(static_cast<std::uint64_t>(graph.num_hyperedges), [&](std::uint64_t e) {
        if (state.hyperedge_dirty[e] == 0)
            return;
        rebuild_mask(state, static_cast<std::int32_t>(e), k);
        state.hyperedge_dirty[e] = 0;
    });
    return differed != 0;
}

// Uses plain updates of counts and masks, so the masks stay exact after each call. Without
// logging, the same call in the opposite direction restores them, but it does not shorten the
// logs; the caller must do that.
void move_pins(const Incidence& graph, RefineState& state, std::int32_t v, std::int32_t to,
               bool log_changes) {
    const std::int32_t k = graph.num_parts;
    const std::int32_t from = state.counted_partition[v];
    for (std::int32_t i = graph.node_offsets[v]; i < graph.node_offsets[v + 1]; ++i) {
        const std::int32_t e = graph.node_hyperedges[i];
        std::int32_t* counts = counts_of(state, e, k);
        std::uint64_t* mask = mask_of(state, e);
        // Only counts that reach or leave 0 or 1 change other nodes' gains.
        bool critical = false;
        if (graph.valid_part(from)) {
            const std::int32_t left = --counts[from];
            if (left == 0) {
                clear_bit(mask, from);
                if (log_changes)
                    log_mask_event(state, e, from, false);
            }
            // Falling from 2 to 1 matters too: the node left behind is now alone in the part and
            // gains benefit there.
            critical = left <= 1;
        }
        if (graph.valid_part(to)) {
            const std::int32_t before = counts[to]++;
            if (before == 0) {
                set_bit(mask, to);
                if (log_changes)
                    log_mask_event(state, e, to, true);
            }
            // A count of 1 before the move means a node that was alone there loses its benefit; a
            // count of 0 means the hyperedge newly touches the part.
            critical = critical || before <= 1;
        }
        // One entry per hyperedge even when both ends are critical, so a move logs at most its
        // node's degree.
        if (critical && log_changes)
            state.change_log[state.change_log_length++] = e;
    }
    state.counted_partition[v] = to;
}

// Entering and leaving the same part cancel out, so repeated events need no merging. The event
// count is not reset here, and replaying the same events twice would count them twice.
void apply_mask_events(const kit::Launch& launch, const Incidence& graph, RefineState& state) {
    const std::int32_t k = graph.num_parts;
    // Integer adds: the same sums in any order of threads.
    launch.parallel_for(static_cast<std::uint64_t>(state.mask_event_count), [&](std::uint64_t i) {
        const std::int32_t e = state.mask_events[2 * i];
        const std::int32_t part = state.mask_events[2 * i + 1] / 2;
        const std::int32_t delta = state.mask_events[2 * i + 1] % 2 != 0 ? 1 : -1;
        for (std::int32_t j = graph.hyperedge_offsets[e]; j < graph.hyperedge_offsets[e + 1]; ++j)
            add_pin(state.connections_of(static_cast<std::uint64_t>(graph.hyperedge_nodes[j]), k),
                    part, delta);
    });
}

// The counted part must be valid, because it indexes the row unchecked.
std::int32_t node_benefit(const Incidence& graph, const RefineState& state, std::int32_t v) {
    const std::int32_t own = state.counted_partition[v];
    std::int32_t benefit = 0;
    for (std::int32_t i = graph.node_offsets[v]; i < graph.node_offsets[v + 1]; ++i)
        benefit += counts_of(state, graph.node_hyperedges[i], graph.num_parts)[own] == 1;
    return benefit;
}

// A hyperedge may be logged several times; it just gets the same stamp again.
void stamp_logged_changes(RefineState& state, std::int32_t moves) {
    for (std::int32_t i = 0; i < state.change_log_length; ++i)
        state.hyperedge_changed[state.change_log[i]] = state.stamp;
    for (std::int32_t i = 0; i < moves; ++i)
        state.node_changed[state.move_node[i]] = state.stamp;
}

// Reads the shared state and writes only `connections`, so threads need separate counter rows.
// With benefit 2, degree 3 and one hyperedge touching part b, the gain to b is 2 - 3 + 1 = 0.
NodeGains node_gains(const Incidence& graph, const RefineState& state, std::int32_t v,
                     std::int32_t* connections) {
    const std::int32_t k = graph.num_parts;
    NodeGains gains;
    gains.own = state.counted_partition[v];
    gains.connections = connections;
    for (std::int32_t p = 0; p < k; ++p)
        connections[p] = 0;
    for (std::int32_t i = graph.node_offsets[v]; i < graph.node_offsets[v + 1]; ++i) {
        const std::int32_t e = graph.node_hyperedges[i];
        ++gains.degree;
        if (graph.valid_part(gains.own) && counts_of(state, e, k)[gains.own] == 1)
            ++gains.benefit;
        const std::uint64_t* mask = mask_of(state, e);
        // Each step clears the lowest set bit, so the cost follows the parts touched: bits 1010
        // visit parts 1 and 3. The nonzero test also guards the trailing-zero count, which is
        // undefined for 0.
        for (std::uint32_t w = 0; w < state.mask_words; ++w)
            for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1)
                ++connections[w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits))];
    }
    return gains;
}

// Both parts must be valid and different; with `to` equal to the current part the result would be
// the benefit, not 0. For counts of 1, 1, 2 at the source and 0, 4, 3 at the target, the gain is 0
// + 1 + 0 = 1.
std::int32_t move_gain(const Incidence& graph, const RefineState& state, std::int32_t v,
                       std::int32_t to) {
    const std::int32_t k = graph.num_parts;
    const std::int32_t from = state.counted_partition[v];
    std::int32_t gain = 0;
    for (std::int32_t i = graph.node_offsets[v]; i < graph.node_offsets[v + 1]; ++i) {
        const std::int32_t* counts = counts_of(state, graph.node_hyperedges[i], k);
        gain += (counts[from] == 1) - (counts[to] == 0);
    }
    return gain;
}

// Returns part -1 if no part qualifies. The room test counts nodes, so a part at the limit is
// refused.
Target best_target(const NodeGains& gains, std::int32_t num_parts, const std::int32_t* part_sizes,
                   std::int32_t max_part_size, bool need_room) {
    Target best;
    for (std::int32_t p = 0; p < num_parts; ++p) {
        if (p == gains.own || gains.connections[p] == 0)
            continue;
        if (need_room && part_sizes[p] >= max_part_size)
            continue;
        const std::int32_t gain = gains.gain_to(p);
        // The first candidate is taken even with a negative gain, which the default gain of 0
        // would otherwise beat; the same test keeps part -1 from indexing the sizes.
        if (best.part < 0 || gain > best.gain ||
            (gain == best.gain && part_sizes[p] < part_sizes[best.part]))
            best = {p, gain};
    }
    return best;
}

} // namespace qev::module::refine
