// The solver's kernels in the development module, each launched as the solver launches it, on
// small hypergraphs whose answers can be worked out by hand.
#include "platform/module/refine_move_code.h"
#include "qev-algorithms/tests/standin_fixture.h"

namespace tarnvel::test {
namespace {

class SolverKernels : public StandinTest {
protected:
    static constexpr safe::LaunchShape one_thread = {1, 1, 1, 1, 1, 1, 0};
    static constexpr safe::LaunchShape one_block = {1, 1, 1, 256, 1, 1, 0};
};

// A path of hyperedges listed out of order: 0-1, 1-2, 3-4, 2-3.
const Hypergraph path{{{0, 1}, {1, 2}, {3, 4}, {2, 3}}, 5, 2, 3};

TEST_F(SolverKernels, ClusteringGroupsHyperedgesAlongTheWalkAcrossSharedNodes) {
    struct Case {
        std::int32_t cluster_size;
        Ints clusters;
    };
    // The walk visits 0-1, 1-2, 2-3, 3-4; a cluster size below 1 counts as 1.
    for (const Case& c : {Case{2, {0, 0, 1, 1}}, Case{1, {0, 1, 3, 2}}, Case{0, {0, 1, 3, 2}},
                          Case{8, {0, 0, 0, 0}}}) {
        const Challenge graph = challenge_for(path);
        safe::CudaSlice<std::int32_t> clusters = upload(Ints(4, -7));
        std::int32_t num_hyperedges = 4;
        std::int32_t cluster_size = c.cluster_size;
        run("hyperedge_clustering", one_block, num_hyperedges, cluster_size,
            graph.d_hyperedge_nodes, graph.d_hyperedge_offsets, clusters);
        EXPECT_EQ(download(clusters), c.clusters) << "cluster size " << c.cluster_size;
    }
}

TEST_F(SolverKernels, ClusteringStartsAgainAtEachUnconnectedHyperedge) {
    const Challenge graph = challenge_for({{{0, 1}, {2, 3}, {1, 4}}, 5, 2, 3});
    safe::CudaSlice<std::int32_t> clusters = upload(Ints(3, 0));
    std::int32_t num_hyperedges = 3;
    std::int32_t cluster_size = 1;
    run("hyperedge_clustering", one_block, num_hyperedges, cluster_size, graph.d_hyperedge_nodes,
        graph.d_hyperedge_offsets, clusters);
    EXPECT_EQ(download(clusters), (Ints{0, 2, 1}));
}

TEST_F(SolverKernels, ExecuteAppliesMovesInOrderWhileSizesAllow) {
    constexpr std::int32_t paired = qev::module::refine::paired_with_next;
    struct Case {
        const char* name;
        Ints nodes, parts;
        std::int32_t max_part_size;
        Ints partition, part_sizes;
        std::int32_t applied;
    };
    const Case cases[] = {
        {"both", {0, 4}, {1, 0}, 4, {1, 0, 1, 1, 0}, {2, 3}, 2},
        // Part 1 is full for node 0; node 4 still goes to part 0.
        {"target_full", {0, 4}, {1, 0}, 3, {0, 0, 1, 1, 0}, {3, 2}, 1},
        // Moving node 0 and then node 1 away would empty part 0.
        {"keeps_a_node", {0, 1}, {1, 1}, 5, {1, 0, 1, 1, 1}, {1, 4}, 1},
        {"already_there", {2}, {1}, 4, {0, 0, 1, 1, 1}, {2, 3}, 0},
        // A pair is checked once both moves are made: a swap between full parts goes through.
        {"swap_of_a_pair", {0, 2}, {1 | paired, 0}, 3, {1, 0, 0, 1, 1}, {2, 3}, 2},
        // A group runs on while each move is paired with the next.
        {"group_of_three", {0, 2, 3}, {1 | paired, 0 | paired, 0}, 3, {1, 0, 0, 0, 1}, {3, 2}, 3},
        // Together the two would empty part 0: neither is made.
        {"pair_refused_whole", {0, 1}, {1 | paired, 1}, 5, {0, 0, 1, 1, 1}, {2, 3}, 0},
    };
    for (const Case& c : cases) {
        std::int32_t num_moves = static_cast<std::int32_t>(c.nodes.size());
        std::int32_t max_part_size = c.max_part_size;
        const safe::CudaSlice<std::int32_t> nodes = upload(c.nodes), parts = upload(c.parts);
        safe::CudaSlice<std::int32_t> partition = upload({0, 0, 1, 1, 1}),
                                      part_sizes = upload({2, 3}), applied = upload({-1});
        run("execute_refinement_moves", one_thread, num_moves, nodes, parts, max_part_size,
            partition, part_sizes, applied);
        EXPECT_EQ(download(partition), c.partition) << c.name;
        EXPECT_EQ(download(part_sizes), c.part_sizes) << c.name;
        EXPECT_EQ(download(applied)[0], c.applied) << c.name;
    }
}

TEST_F(SolverKernels, BalanceGivesEveryNodeAPartAndEveryPartSizeWithinTheBounds) {
    struct Case {
        const char* name;
        Ints partition;
        std::int32_t num_parts, max_part_size;
        Ints balanced, part_sizes;
    };
    const Case cases[] = {
        // Invalid parts go to the smallest part, then the overfull part gives its last nodes.
        {"invalid_and_overfull", {0, 0, 0, 0, -1, 7}, 3, 2, {0, 0, 2, 1, 1, 2}, {2, 2, 2}},
        // Empty parts take the last node of the largest part.
        {"empty_parts", {0, 0, 0, 0}, 3, 4, {0, 0, 2, 1}, {2, 1, 1}},
        {"already_fine", {1, 0, 1}, 2, 2, {1, 0, 1}, {1, 2}},
        // Fewer nodes than parts: as many parts as possible get one.
        {"too_few_nodes", {0, 0}, 3, 2, {0, 1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        std::int32_t num_nodes = static_cast<std::int32_t>(c.partition.size());
        std::int32_t num_parts = c.num_parts, min_part_size = 1, max_part_size = c.max_part_size;
        safe::CudaSlice<std::int32_t> partition = upload(c.partition),
                                      part_sizes = upload(Ints(c.num_parts, 42));
        run("balance_final", one_thread, num_nodes, num_parts, min_part_size, max_part_size,
            partition, part_sizes);
        EXPECT_EQ(download(partition), c.balanced) << c.name;
        EXPECT_EQ(download(part_sizes), c.part_sizes) << c.name;
    }
}

} // namespace
} // namespace tarnvel::test
