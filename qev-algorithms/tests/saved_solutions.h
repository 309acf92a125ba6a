#pragma once
// What the solver tests hand it and check in what it saves: the host's save-solution callable,
// small hypergraphs with known best partitions, and the validity of a partition.
#include "host-interface/host_interface.h"
#include "qev-algorithms/tests/hypergraph_fixture.h"
#include "qev-challenges/src/hypergraph/solution.h"

#include <cstdint>
#include <vector>

namespace tarnvel::test {

using Partition = std::vector<std::uint32_t>;

// The host's save-solution callable: keeps a copy of what it was lent and answers with a
// failure when told to.
struct SavedSolutions {
    int calls = 0;
    Partition partition;
    bool refuse = false;
    int refusals_released = 0;
};

// A failure record of the host's own making, counting its releases.
struct Refusal {
    QevErrorChain record;
    SavedSolutions* saved;
};

inline const QevErrorChainTable refusal_table = {
    [](QevErrorChain* error) { ++reinterpret_cast<Refusal*>(error)->saved->refusals_released; },
    [](const QevErrorChain*) {
        return QevText{reinterpret_cast<const std::uint8_t*>("no"), 2};
    },
    [](const QevErrorChain*) -> const QevErrorChain* { return nullptr; }};

inline QevErrorChain* save(void* context, const QevSolution* solution) {
    auto* saved = static_cast<SavedSolutions*>(context);
    ++saved->calls;
    const auto& lent = qev_challenges::hypergraph::from_host(*solution).partition;
    saved->partition.assign(lent.begin(), lent.end());
    if (!saved->refuse)
        return nullptr;
    static thread_local Refusal refusal;
    refusal = {{&refusal_table}, saved};
    return &refusal.record;
}

inline const QevSaveSolutionTable save_table = {nullptr, 0, 1, nullptr, nullptr, save};

// Two groups of four nodes, each held together by three hyperedges, and one hyperedge across.
inline const Hypergraph two_groups{
    {{0, 1}, {1, 2, 3}, {0, 3}, {4, 5}, {5, 6, 7}, {4, 7}, {3, 4}}, 8, 2, 4};

// Five nodes held together, three more, and one hyperedge across. Parts may hold five, so the
// even split of the first assignment leaves a node of the five on the wrong side until a
// refinement round moves it.
inline const Hypergraph uneven_groups{
    {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2}, {1, 3}, {5, 6}, {6, 7}, {7, 5}, {4, 5}},
    8,
    2,
    5};

// A ring of 24 nodes in 6 parts, with chords between neighbours' neighbours, listed with the
// node numbers scattered so that the walk has to find the ring.
inline Hypergraph scattered_ring() {
    const auto node = [](std::int32_t i) { return (i * 7) % 24; };
    Hyperedges hyperedges;
    for (std::int32_t i = 0; i < 24; ++i) {
        hyperedges.push_back({node(i), node((i + 1) % 24)});
        hyperedges.push_back({node(i), node((i + 2) % 24)});
    }
    return {hyperedges, 24, 6, 4};
}

inline bool is_valid(const Partition& partition, const Hypergraph& graph) {
    if (partition.size() != graph.num_nodes)
        return false;
    std::vector<std::uint32_t> sizes(graph.num_parts, 0);
    for (const std::uint32_t part : partition) {
        if (part >= graph.num_parts)
            return false;
        ++sizes[part];
    }
    for (const std::uint32_t size : sizes)
        if (size < 1 || size > graph.max_part_size)
            return false;
    return true;
}

} // namespace tarnvel::test
