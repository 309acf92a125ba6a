#include "platform/module/partition_refinement.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <utility>

namespace qev::module::partition {

PartitionState::PartitionState(const Hypergraph& graph, std::int32_t num_parts,
                               std::vector<std::int32_t> part_of)
    : graph_(graph), num_parts_(num_parts), words_((num_parts + 63) / 64),
      part_of_(std::move(part_of)), part_weights_(static_cast<std::size_t>(num_parts), 0),
      pin_counts_(static_cast<std::size_t>(graph.num_edges()) * num_parts, 0),
      touched_parts_(static_cast<std::size_t>(graph.num_edges()) * words_, 0) {
    for (std::int32_t v = 0; v < graph.num_nodes(); ++v)
        part_weights_[part_of_[v]] += graph.node_weights[v];
    for (std::int32_t e = 0; e < graph.num_edges(); ++e) {
        for (std::int32_t i = graph.edge_offsets[e]; i < graph.edge_offsets[e + 1]; ++i) {
            const std::int32_t p = part_of_[graph.pins[i]];
            ++pin_counts_[static_cast<std::size_t>(e) * num_parts_ + p];
            touched_parts_[static_cast<std::size_t>(e) * words_ + p / 64] |= 1ull << (p % 64);
        }
    }
}

std::int64_t PartitionState::connectivity() const {
    std::int64_t metric = 0;
    for (std::int32_t e = 0; e < graph_.num_edges(); ++e) {
        std::int64_t touched = 0;
        for (std::int32_t j = 0; j < words_; ++j)
            touched += std::popcount(touched_parts_[static_cast<std::size_t>(e) * words_ + j]);
        metric += graph_.edge_weights[e] * (touched - 1);
    }
    return metric;
}

void PartitionState::move(std::int32_t v, std::int32_t to) {
    const std::int32_t from = part_of_[v];
    part_of_[v] = to;
    part_weights_[from] -= graph_.node_weights[v];
    part_weights_[to] += graph_.node_weights[v];
    for (std::int32_t i = graph_.node_offsets[v]; i < graph_.node_offsets[v + 1]; ++i) {
        const std::size_t e = static_cast<std::size_t>(graph_.node_edges[i]);
        std::uint64_t* touched = &touched_parts_[e * words_];
        if (--pin_counts_[e * num_parts_ + from] == 0)
            touched[from / 64] &= ~(1ull << (from % 64));
        if (++pin_counts_[e * num_parts_ + to] == 1)
            touched[to / 64] |= 1ull << (to % 64);
    }
}

std::int64_t PartitionState::gain_to(std::int32_t v, std::int32_t to) const {
    const std::int32_t from = part_of_[v];
    std::int64_t gain = 0;
    for (std::int32_t i = graph_.node_offsets[v]; i < graph_.node_offsets[v + 1]; ++i) {
        const std::size_t e = static_cast<std::size_t>(graph_.node_edges[i]);
        if (pin_counts_[e * num_parts_ + from] == 1)
            gain += graph_.edge_weights[e];
        if (pin_counts_[e * num_parts_ + to] == 0)
            gain -= graph_.edge_weights[e];
    }
    return gain;
}

// ! Moving v from s to t frees every edge where v is the last pin in s and newly cuts every
// edge that has no pin in t: gain(t) = freed - (all of v's edge weight - weight shared with t).
// The weight shared with each part comes from each edge's set of touched parts; an edge that
// touches most parts adds its weight to all and takes it back from the parts it misses, so an
// edge costs the smaller of its parts touched and missed.
PartitionState::Choice PartitionState::best_moves(std::int32_t v, const Limits& limits,
                                                  bool anywhere) const {
    const std::int32_t from = part_of_[v];
    constexpr std::int32_t on_stack = 64;
    std::int64_t small[on_stack] = {};
    std::vector<std::int64_t> large(num_parts_ > on_stack ? num_parts_ : 0, 0);
    std::int64_t* shared = num_parts_ > on_stack ? large.data() : small;
    std::int64_t everywhere = 0;
    std::int64_t all = 0, freed = 0;
    for (std::int32_t i = graph_.node_offsets[v]; i < graph_.node_offsets[v + 1]; ++i) {
        const std::size_t e = static_cast<std::size_t>(graph_.node_edges[i]);
        const std::int64_t w = graph_.edge_weights[e];
        all += w;
        if (pin_counts_[e * num_parts_ + from] == 1)
            freed += w;
        const std::uint64_t* touched = &touched_parts_[e * words_];
        std::int32_t count = 0;
        for (std::int32_t j = 0; j < words_; ++j)
            count += std::popcount(touched[j]);
        const bool most = 2 * count > num_parts_;
        if (most)
            everywhere += w;
        for (std::int32_t j = 0; j < words_; ++j) {
            std::uint64_t bits = touched[j];
            if (most) {
                const std::int32_t in_word = std::min(64, num_parts_ - j * 64);
                bits = ~bits & (in_word == 64 ? ~0ull : (1ull << in_word) - 1);
            }
            while (bits != 0) {
                shared[j * 64 + std::countr_zero(bits)] += most ? -w : w;
                bits &= bits - 1;
            }
        }
    }
    for (std::int32_t t = 0; t < num_parts_; ++t)
        shared[t] += everywhere;
    const std::int64_t weight = graph_.node_weights[v];
    // Higher gain first, then the lighter part, then the lower index.
    const auto better = [&](std::int32_t t, std::int64_t gain, const Move& than) {
        return than.part < 0 || gain > than.gain ||
               (gain == than.gain &&
                (part_weights_[t] < part_weights_[than.part] ||
                 (part_weights_[t] == part_weights_[than.part] && t < than.part)));
    };
    Choice choice;
    for (std::int32_t t = 0; t < num_parts_; ++t) {
        if (t == from || (shared[t] == 0 && !anywhere))
            continue;
        const std::int64_t gain = freed - all + shared[t];
        if (shared[t] > 0 && better(t, gain, choice.wanted))
            choice.wanted = {t, gain};
        if (part_weights_[t] + weight <= limits[t] && better(t, gain, choice.fitting))
            choice.fitting = {t, gain};
    }
    return choice;
}

namespace {

// The nodes in an order that follows no structure of the numbering: a sweep in index order
// drags parts along whatever order the numbering has.
std::vector<std::int32_t> scattered_order(std::int32_t n) {
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(static_cast<std::size_t>(n));
    for (std::int32_t v = 0; v < n; ++v) {
        std::uint64_t h = static_cast<std::uint64_t>(v) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 31;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 29;
        keyed[v] = {h, v};
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        order[i] = keyed[i].second;
    return order;
}

struct Wish {
    std::int64_t gain;
    std::int32_t node;
    std::int32_t to;
};

// ! Moves that full parts refused, paired across each two parts: v from s to t and u from t to
// s leave both weights as they were (at unit weights) and together lower the metric when the
// second gain, counted after the first move, makes the sum positive. Wishes are taken best
// first; a pair that does not pay is undone, and ends the two lists, whose later pairs pay
// less. One thread: each pair's gains depend on the pairs before it.
std::int64_t swap_refused(PartitionState& state, const Limits& limits, std::vector<Wish>& wishes) {
    const Hypergraph& graph = state.graph();
    const std::int32_t k = state.num_parts();
    const auto run_of = [&](const Wish& w) {
        return static_cast<std::size_t>(state.part(w.node)) * k + w.to;
    };
    std::sort(wishes.begin(), wishes.end(), [&](const Wish& a, const Wish& b) {
        if (run_of(a) != run_of(b))
            return run_of(a) < run_of(b);
        return a.gain != b.gain ? a.gain > b.gain : a.node < b.node;
    });
    std::vector<std::size_t> first(static_cast<std::size_t>(k) * k + 1, 0);
    for (const Wish& w : wishes)
        ++first[run_of(w) + 1];
    for (std::size_t i = 0; i + 1 < first.size(); ++i)
        first[i + 1] += first[i];
    std::int64_t gained = 0;
    for (std::int32_t s = 0; s < k; ++s) {
        for (std::int32_t t = s + 1; t < k; ++t) {
            std::size_t a = first[static_cast<std::size_t>(s) * k + t];
            const std::size_t a_end = first[static_cast<std::size_t>(s) * k + t + 1];
            std::size_t b = first[static_cast<std::size_t>(t) * k + s];
            const std::size_t b_end = first[static_cast<std::size_t>(t) * k + s + 1];
            while (a < a_end && b < b_end) {
                const std::int32_t v = wishes[a].node, u = wishes[b].node;
                const std::int64_t first_gain = state.gain_to(v, t);
                state.move(v, t);
                const std::int64_t second_gain = state.gain_to(u, s);
                const bool fits = state.part_weight(s) + graph.node_weights[u] <= limits[s] &&
                                  state.part_weight(t) - graph.node_weights[u] <= limits[t];
                if (first_gain + second_gain <= 0 || !fits) {
                    state.move(v, s);
                    break;
                }
                state.move(u, s);
                gained += first_gain + second_gain;
                ++a;
                ++b;
            }
        }
    }
    return gained;
}

// ! Moves that full parts refused, made room for: v goes from s into the full part t, and the
// node of t that loses least by leaving goes to a part with room; the pair is kept when the two
// gains, the second counted after the first move, add up to a drop of the metric. The nodes
// of t are rated in parallel; the pairs are made by one thread, each after the ones before.
std::int64_t eject_for_refused(const qev::kit::Launch& launch, PartitionState& state,
                               const Limits& limits, std::vector<Wish>& wishes) {
    const Hypergraph& graph = state.graph();
    std::sort(wishes.begin(), wishes.end(), [](const Wish& a, const Wish& b) {
        if (a.to != b.to)
            return a.to < b.to;
        return a.gain != b.gain ? a.gain > b.gain : a.node < b.node;
    });
    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(state.num_parts()));
    for (std::int32_t v = 0; v < graph.num_nodes(); ++v)
        members[state.part(v)].push_back(v);
    std::int64_t gained = 0;
    for (std::size_t i = 0; i < wishes.size();) {
        const std::int32_t t = wishes[i].to;
        std::size_t end = i;
        while (end < wishes.size() && wishes[end].to == t)
            ++end;
        const std::vector<std::int32_t>& in_t = members[t];
        std::vector<Wish> leavers(in_t.size());
        launch.parallel_for(in_t.size(), [&](std::uint64_t j) {
            const PartitionState::Move m = state.best_moves(in_t[j], limits, true).fitting;
            leavers[j] = {m.part >= 0 ? m.gain : LLONG_MIN, in_t[j], m.part};
        });
        std::sort(leavers.begin(), leavers.end(), [](const Wish& a, const Wish& b) {
            return a.gain != b.gain ? a.gain > b.gain : a.node < b.node;
        });
        std::size_t next_leaver = 0;
        for (; i < end; ++i) {
            const Wish& wish = wishes[i];
            const std::int32_t v = wish.node, s = state.part(v);
            if (s == t || state.part_weight(s) <= graph.node_weights[v])
                continue;
            while (next_leaver < leavers.size() && state.part(leavers[next_leaver].node) != t)
                ++next_leaver;
            if (next_leaver == leavers.size())
                break;
            const Wish& leaver = leavers[next_leaver];
            if (leaver.to < 0 || wish.gain + leaver.gain <= 0)
                break;
            const std::int32_t u = leaver.node;
            ++next_leaver;
            const std::int64_t first_gain = state.gain_to(v, t);
            state.move(v, t);
            const PartitionState::Move out = state.best_moves(u, limits, true).fitting;
            if (out.part >= 0 && first_gain + out.gain > 0 &&
                state.part_weight(t) - graph.node_weights[u] <= limits[t]) {
                state.move(u, out.part);
                gained += first_gain + out.gain;
            } else {
                state.move(v, s);
            }
        }
        i = end;
    }
    return gained;
}

} // namespace

// Each pass rates every node in parallel against the partition as the pass found it; the
// moves are then made by one thread in a fixed order, each only if its gain, recounted at that
// moment, still pays: every move changes the counts from which the next gains come.
void refine(const qev::kit::Launch& launch, PartitionState& state, const Limits& limits,
            int max_passes) {
    const Hypergraph& graph = state.graph();
    const std::int32_t n = graph.num_nodes();
    const std::vector<std::int32_t> order = scattered_order(n);
    // Per node, from the partition as the pass found it: a move worth a second look now, and a
    // move that pays but whose part was full.
    std::vector<std::uint8_t> promising(static_cast<std::size_t>(n));
    std::vector<PartitionState::Move> refusals(static_cast<std::size_t>(n));
    std::vector<Wish> refused;
    std::int64_t metric = state.connectivity();
    for (int pass = 0; pass < max_passes; ++pass) {
        launch.parallel_for(static_cast<std::uint64_t>(n), [&](std::uint64_t v) {
            const std::int32_t node = static_cast<std::int32_t>(v);
            const PartitionState::Choice choice = state.best_moves(node, limits, false);
            const std::int64_t weight = graph.node_weights[node];
            const std::int32_t to = choice.fitting.part;
            const std::int32_t wanted = choice.wanted.part;
            const bool full = wanted >= 0 && state.part_weight(wanted) + weight > limits[wanted];
            refusals[v] = full && choice.wanted.gain > 0 ? choice.wanted : PartitionState::Move{};
            promising[v] = choice.fitting.gain > 0 ||
                           (to >= 0 && choice.fitting.gain == 0 &&
                            state.part_weight(to) + weight < state.part_weight(state.part(node)));
        });
        std::int64_t gained = 0;
        refused.clear();
        for (const std::int32_t v : order) {
            const std::int32_t from = state.part(v);
            const std::int64_t weight = graph.node_weights[v];
            if (state.part_weight(from) <= weight)
                continue; // the part would be left empty
            const PartitionState::Move& refusal = refusals[v];
            if (refusal.part >= 0 &&
                state.part_weight(refusal.part) + weight > limits[refusal.part])
                refused.push_back({refusal.gain, v, refusal.part});
            if (!promising[v])
                continue;
            const PartitionState::Choice choice = state.best_moves(v, limits, false);
            const std::int32_t to = choice.fitting.part;
            if (to < 0)
                continue;
            const bool lighter = state.part_weight(to) + weight < state.part_weight(from);
            if (choice.fitting.gain > 0 || (choice.fitting.gain == 0 && lighter)) {
                state.move(v, to);
                gained += choice.fitting.gain;
            }
        }
        gained += swap_refused(state, limits, refused);
        gained += eject_for_refused(launch, state, limits, refused);
        metric -= gained;
        if (gained * 1000 <= metric)
            break;
    }
}

} // namespace qev::module::partition
