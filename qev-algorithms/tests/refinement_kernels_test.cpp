// The refinement kernels driven round by round as the solver drives them: the host's ordering of
// the proposed moves, then the executor. After every round the kept pin counts and every node's
// connections to the parts must match a recount of the partition, and the metric must have
// dropped by exactly the gains promised.
#include "platform/module/refine_move_code.h"
#include "platform/module/refine_scratch.h"
#include "qev-algorithms/src/hypergraph/tarnvel/refinement_moves.h"
#include "qev-algorithms/tests/standin_fixture.h"

namespace tarnvel::test {
namespace {

using qev::module::refine::carve_refine_state;
using qev::module::refine::paired_with_next;
using qev::module::refine::RefineState;

constexpr std::uint32_t block_size = 256;
constexpr std::uint64_t scratch_per_thread = 3000;

// Hyperedges of 2 to 6 distinct nodes drawn by a fixed linear congruential sequence.
Hypergraph random_hypergraph(std::uint32_t num_nodes, std::uint32_t num_hyperedges,
                             std::uint32_t num_parts, std::uint32_t max_part_size,
                             std::uint64_t seed) {
    Hypergraph graph{{}, num_nodes, num_parts, max_part_size};
    std::uint64_t state = seed;
    const auto next = [&](std::uint32_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::int32_t>((state >> 33) % bound);
    };
    for (std::uint32_t e = 0; e < num_hyperedges; ++e) {
        std::vector<std::int32_t> edge;
        const std::int32_t size = 2 + next(5);
        // Mostly near one another, so that the hyperedges have structure to find.
        const std::int32_t centre = next(num_nodes);
        while (static_cast<std::int32_t>(edge.size()) < size) {
            const std::int32_t v = (centre + next(12)) % static_cast<std::int32_t>(num_nodes);
            if (std::find(edge.begin(), edge.end(), v) == edge.end())
                edge.push_back(v);
        }
        graph.hyperedges.push_back(edge);
    }
    return graph;
}

std::uint64_t pin_count(const Hypergraph& graph) {
    std::uint64_t pins = 0;
    for (const auto& edge : graph.hyperedges)
        pins += edge.size();
    return pins;
}

std::uint64_t metric_of(const Hypergraph& graph, const Ints& partition) {
    return connectivity(graph.hyperedges,
                        std::vector<std::uint32_t>(partition.begin(), partition.end()));
}

struct RoundResult {
    std::int32_t proposed = 0;
    std::int32_t applied = 0;
    Ints flags, parts, priorities;
};

class RefinementRounds : public StandinTest {
protected:
    // The buffers of one solve, kept across its rounds as the solver keeps them.
    struct Solve {
        const Hypergraph& graph;
        Challenge challenge;
        safe::CudaSlice<std::int32_t> partition, part_sizes, nodes, parts, flags, priorities, count;
        safe::CudaSlice<std::uint64_t> scratch, wide;
        std::uint32_t blocks;
        std::int32_t round = 0;
    };

    Solve start(const Hypergraph& graph, const Ints& partition) {
        Ints sizes(graph.num_parts, 0);
        for (const std::int32_t p : partition)
            ++sizes[p];
        const std::uint32_t n = graph.num_nodes;
        const std::uint32_t blocks = (n + block_size - 1) / block_size;
        // Slots full of leftovers, as a device's memory may be: every slot must be written.
        return Solve{graph,
                     challenge_for(graph),
                     upload(partition),
                     upload(sizes),
                     upload(Ints(n, 77)),
                     upload(Ints(n, 77)),
                     upload(Ints(n, 1)),
                     upload(Ints(n, 77)),
                     upload({-5}),
                     safe::alloc_zeros<std::uint64_t>(*stream_, std::uint64_t{blocks} * block_size *
                                                                    scratch_per_thread)
                         .unwrap(),
                     safe::alloc_zeros<std::uint64_t>(*stream_, 1).unwrap(),
                     blocks};
    }

    // One round: propose, order as the host orders, apply.
    RoundResult round(Solve& s) {
        std::int32_t num_nodes = static_cast<std::int32_t>(s.graph.num_nodes);
        std::int32_t num_parts = static_cast<std::int32_t>(s.graph.num_parts);
        std::int32_t max_part_size = static_cast<std::int32_t>(s.graph.max_part_size);
        std::int32_t num_hyperedges = static_cast<std::int32_t>(s.graph.hyperedges.size());
        std::int32_t round = s.round++;
        const safe::LaunchShape per_node = {s.blocks, 1, 1, block_size, 1, 1, 0};
        run("compute_refinement_moves", per_node, num_nodes, num_parts, max_part_size,
            num_hyperedges, s.challenge.d_node_hyperedges, s.challenge.d_node_offsets,
            s.challenge.d_hyperedge_nodes, s.challenge.d_hyperedge_offsets, s.partition,
            s.part_sizes, s.nodes, s.parts, s.flags, s.priorities, s.count, round, s.scratch,
            s.wide);
        RoundResult result{download(s.count)[0], 0, download(s.flags), download(s.parts),
                           download(s.priorities)};
        std::vector<RefinementMove> moves;
        Ints sorted_nodes, sorted_parts;
        collect_moves(moves, flagged_slots(result.flags), download(s.nodes), result.parts,
                      result.priorities);
        split_moves(moves, sorted_nodes, sorted_parts);
        if (moves.empty())
            return result;
        std::int32_t num_moves = static_cast<std::int32_t>(moves.size());
        const safe::CudaSlice<std::int32_t> d_nodes = upload(sorted_nodes),
                                            d_parts = upload(sorted_parts);
        safe::CudaSlice<std::int32_t> applied = upload({0});
        run("execute_refinement_moves", {1, 1, 1, 1, 1, 1, 0}, num_moves, d_nodes, d_parts,
            max_part_size, s.partition, s.part_sizes, applied);
        result.applied = download(applied)[0];
        return result;
    }

    // The scratch buffer as the kernel reads it, in a host copy.
    struct KeptState {
        std::vector<std::uint64_t> words;
        RefineState state;
    };
    KeptState kept_state(const Solve& s) {
        KeptState kept{safe::memcpy_dtov(*stream_, s.scratch).unwrap(), {}};
        kept.state = carve_refine_state(
            kept.words.data(), kept.words.size(), static_cast<std::int32_t>(s.graph.num_nodes),
            static_cast<std::int32_t>(s.graph.num_parts),
            static_cast<std::int32_t>(s.graph.hyperedges.size()), pin_count(s.graph));
        return kept;
    }
};

TEST_F(RefinementRounds, KeptCountsMatchARecountAndEachRoundGainsExactlyWhatItPromised) {
    struct Case {
        const char* name;
        std::uint32_t nodes, hyperedges, parts, max_part_size;
    };
    const Case cases[] = {
        {"four_parts", 120, 200, 4, 31},
        // Parts beyond 64 take two words of touched parts per hyperedge.
        {"two_mask_words", 140, 200, 70, 3},
        // No table of swap partners for this many parts.
        {"many_parts", 600, 900, 300, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Hypergraph graph =
            random_hypergraph(c.nodes, c.hyperedges, c.parts, c.max_part_size, 11);
        Ints start_partition(graph.num_nodes);
        for (std::uint32_t v = 0; v < graph.num_nodes; ++v)
            start_partition[v] = static_cast<std::int32_t>(v % graph.num_parts);
        Solve s = start(graph, start_partition);
        const std::uint64_t first_metric = metric_of(graph, start_partition);
        std::uint64_t metric = first_metric;
        std::int32_t rounds_with_moves = 0;
        for (std::int32_t r = 0; r < 100; ++r) {
            const RoundResult result = round(s);
            if (result.proposed == 0)
                break;
            ++rounds_with_moves;
            EXPECT_EQ(result.applied, result.proposed) << "round " << r;

            const Ints partition = download(s.partition);
            const Ints sizes = download(s.part_sizes);
            Ints recounted_sizes(graph.num_parts, 0);
            for (const std::int32_t p : partition)
                ++recounted_sizes[p];
            EXPECT_EQ(sizes, recounted_sizes) << "round " << r;
            for (const std::int32_t size : sizes) {
                EXPECT_GE(size, 1) << "round " << r;
                EXPECT_LE(size, static_cast<std::int32_t>(graph.max_part_size)) << "round " << r;
            }

            const KeptState kept = kept_state(s);
            const RefineState& state = kept.state;
            ASSERT_TRUE(state.fits);
            EXPECT_TRUE(
                std::equal(partition.begin(), partition.end(), state.counted_partition.begin()))
                << "round " << r;
            for (std::size_t e = 0; e < graph.hyperedges.size(); ++e) {
                Ints counts(graph.num_parts, 0);
                for (const std::int32_t v : graph.hyperedges[e])
                    ++counts[partition[v]];
                std::vector<std::uint64_t> mask(state.mask_words, 0);
                for (std::uint32_t p = 0; p < graph.num_parts; ++p)
                    if (counts[p] > 0)
                        mask[p / 64] |= std::uint64_t{1} << (p % 64);
                EXPECT_TRUE(std::equal(counts.begin(), counts.end(),
                                       state.pin_counts.begin() + e * graph.num_parts))
                    << "round " << r << ", hyperedge " << e;
                EXPECT_TRUE(std::equal(mask.begin(), mask.end(),
                                       state.part_masks.begin() + e * state.mask_words))
                    << "round " << r << ", hyperedge " << e;
            }

            // Each node's connections: how many of its hyperedges touch each part.
            std::vector<Ints> connections(graph.num_nodes, Ints(graph.num_parts, 0));
            for (const auto& edge : graph.hyperedges) {
                Ints touched(graph.num_parts, 0);
                for (const std::int32_t v : edge)
                    touched[partition[v]] = 1;
                for (const std::int32_t v : edge)
                    for (std::uint32_t p = 0; p < graph.num_parts; ++p)
                        connections[v][p] += touched[p];
            }
            for (std::uint32_t v = 0; v < graph.num_nodes; ++v)
                EXPECT_TRUE(std::equal(connections[v].begin(), connections[v].end(),
                                       state.connections_of(v, graph.num_parts)))
                    << "round " << r << ", node " << v;

            std::int64_t promised = 0;
            for (std::int32_t i = 0; i < result.proposed; ++i)
                promised += state.move_gain[i];
            EXPECT_GT(promised, 0) << "round " << r;
            const std::uint64_t now = metric_of(graph, partition);
            EXPECT_EQ(static_cast<std::int64_t>(metric) - static_cast<std::int64_t>(now), promised)
                << "round " << r;
            metric = now;
        }
        EXPECT_GT(rounds_with_moves, 1);
        EXPECT_LT(metric, first_metric);
    }
}

TEST_F(RefinementRounds, SwapsTwoNodesBetweenFullParts) {
    // Each node shares both its hyperedges with a node of the other part; every part is full,
    // so only the two moves made as one can gain.
    const Hypergraph crossed{{{0, 3}, {0, 3}, {1, 2}, {1, 2}}, 4, 2, 2};
    Solve s = start(crossed, {0, 0, 1, 1});
    const RoundResult result = round(s);
    EXPECT_EQ(result.proposed, 2);
    EXPECT_EQ(result.flags, (Ints{1, 0, 1, 0}));
    EXPECT_EQ(result.parts[0], 1 | paired_with_next);
    EXPECT_EQ(result.parts[2], 0);
    EXPECT_GT(result.priorities[0], result.priorities[2]);
    EXPECT_EQ(result.applied, 2);
    const Ints partition = download(s.partition);
    EXPECT_EQ(partition, (Ints{1, 0, 0, 1}));
    EXPECT_EQ(metric_of(crossed, partition), 0u);
    EXPECT_EQ(round(s).proposed, 0);
}

TEST_F(RefinementRounds, MovesThreeNodesRoundACycleOfFullParts) {
    // Node 0 belongs with node 3, node 2 with node 5 and node 4 with node 1, but each part is
    // full and each node keeps one tie to its own part: every swap gains nothing, the cycle
    // 0 -> part 1, 2 -> part 2, 4 -> part 0 gains 3.
    const Hypergraph tied{
        {{0, 3}, {0, 3}, {2, 5}, {2, 5}, {4, 1}, {4, 1}, {0, 1}, {2, 3}, {4, 5}}, 6, 3, 2};
    Solve s = start(tied, {0, 0, 1, 1, 2, 2});
    const RoundResult result = round(s);
    EXPECT_EQ(result.proposed, 3);
    EXPECT_EQ(result.flags, (Ints{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(result.parts[0], 1 | paired_with_next);
    EXPECT_EQ(result.parts[2], 2 | paired_with_next);
    EXPECT_EQ(result.parts[4], 0);
    EXPECT_GT(result.priorities[0], result.priorities[2]);
    EXPECT_GT(result.priorities[2], result.priorities[4]);
    EXPECT_EQ(result.applied, 3);
    const Ints partition = download(s.partition);
    EXPECT_EQ(partition, (Ints{1, 0, 2, 1, 0, 2}));
    EXPECT_EQ(metric_of(tied, partition), 3u);
}

TEST_F(RefinementRounds, ProposesNothingWhereNoMoveOrSwapGains) {
    struct Case {
        const char* name;
        Hypergraph graph;
        Ints partition;
    };
    const Case cases[] = {
        {"already_uncut", {{{0, 1}, {2, 3}}, 4, 2, 2}, {0, 0, 1, 1}},
        // Moving node 0 would gain, but empty its part; trading it for node 1 gains nothing.
        {"source_would_empty", {{{0, 1, 2}}, 3, 2, 3}, {0, 1, 1}},
        // A hyperedge of one node and two nodes without any.
        {"isolated_nodes", {{{0}}, 3, 2, 3}, {0, 1, 1}},
        // Moving node 1 would gain, but the pin counts of this many hyperedges do not fit the
        // scratch buffer.
        {"counts_do_not_fit", {Hyperedges(30000, {1, 2}), 3, 64, 3}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Solve s = start(c.graph, c.partition);
        const RoundResult result = round(s);
        EXPECT_EQ(result.proposed, 0) << c.name;
        EXPECT_EQ(result.flags, Ints(c.graph.num_nodes, 0)) << c.name;
        EXPECT_EQ(download(s.partition), c.partition) << c.name;
    }
}

TEST_F(RefinementRounds, TheSamePartitionForOneAndManyKernelThreads) {
    const Hypergraph graph = random_hypergraph(1500, 2500, 8, 200, 5);
    Ints start_partition(graph.num_nodes);
    for (std::uint32_t v = 0; v < graph.num_nodes; ++v)
        start_partition[v] = static_cast<std::int32_t>(v * 7 % graph.num_parts);
    std::vector<Ints> finals;
    for (const unsigned threads : {1u, 8u}) {
        control.set_kernel_threads(threads);
        Solve s = start(graph, start_partition);
        for (std::int32_t r = 0; r < 100 && round(s).proposed > 0; ++r) {
        }
        finals.push_back(download(s.partition));
    }
    control.set_kernel_threads(0);
    EXPECT_EQ(finals[0], finals[1]);
    EXPECT_LT(metric_of(graph, finals[0]), metric_of(graph, start_partition));
}

} // namespace
} // namespace tarnvel::test
