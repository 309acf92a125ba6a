// Every kernel lookup, buffer and launch of one solve, as the driver's trace shows them, against
// the host's side of each: names in order, buffer lengths, shapes, shared memory and argument
// bytes. The kernels are the scripted ones, so that the rounds run as the script says (two rounds
// with moves, a third that proposes none) whatever the development module's kernels compute; the
// challenge is made by hand with fewer nodes than hyperedges, in fewer blocks, and a block size
// below 256, so that no two counts or grids can stand in for each other. The refinement scratch
// buffers have cases of their own at the part count where the second one grows.
#include "platform/driver/launch_records.h"
#include "qev-algorithms/tests/saved_solutions.h"
#include "qev-algorithms/tests/scripted/scripted_fixture.h"
#include "qev-binary/src/solver.h"

namespace tarnvel::test {
namespace {

using standin::buffer;
using standin::ExpectedBuffer;
using standin::ExpectedLaunch;
using standin::i32;
using standin::LaunchRecords;
using standin::made;

constexpr std::int32_t kNodes = 150, kHyperedges = 320, kParts = 8, kMaxPartSize = 20;
constexpr std::int32_t kBlockSize = 100; // the device's threads per block, below 256
constexpr std::int32_t kClusterSize = 2; // below 5000 hyperedges
constexpr std::int32_t kMoves = 3;       // flagged slots in each proposing round
constexpr int kRoundsWithMoves = 2;
constexpr std::int32_t kNodeBlocks =
    (kNodes + kBlockSize - 1) / kBlockSize; // 2, the second half full

// Working memory of the refinement for each thread of the per-node launch.
constexpr std::uint64_t kScratchPerThread = 3000;

// The counts that shape a solve's buffers.
struct Shape {
    std::uint32_t nodes, hyperedges, parts;
};

// The lengths of the two refinement scratch buffers.
struct Scratch {
    std::uint64_t refine, wide;
};

// Hyperedges of two to five nodes spread over all nodes.
Hypergraph hand_made(const Shape& shape) {
    Hypergraph graph{{}, shape.nodes, shape.parts, kMaxPartSize};
    for (std::uint32_t e = 0; e < shape.hyperedges; ++e) {
        std::vector<std::int32_t> members;
        for (std::uint32_t k = 0; k < 2 + e % 4; ++k)
            members.push_back(static_cast<std::int32_t>((e * 7 + k * 31) % shape.nodes));
        graph.hyperedges.push_back(members);
    }
    return graph;
}

// Tells apart buffers that are made afresh in each round, as in "round 2 d_applied_count".
std::string round_buffer(int round, const char* name) {
    return "round " + std::to_string(round) + " " + name;
}

// The buffers in the order the solve makes them, with their lengths: the work buffers, the
// priority-ordered preferences, then each round with moves: its moves, highest priority first,
// and its applied count.
std::vector<ExpectedBuffer> expected_buffers(const Shape& shape, const Scratch& scratch,
                                             int rounds_with_moves) {
    std::vector<ExpectedBuffer> buffers = {
        made<std::int32_t>("d_hyperedge_clusters", shape.hyperedges),
        made<std::int32_t>("d_partition", shape.nodes),
        made<std::int32_t>("d_part_sizes", shape.parts),
        made<std::int32_t>("d_pref_nodes", shape.nodes),
        made<std::int32_t>("d_pref_parts", shape.nodes),
        made<std::int32_t>("d_pref_aux", shape.nodes),
        made<std::int32_t>("d_pref_priorities", shape.nodes),
        made<std::int32_t>("d_move_nodes", shape.nodes),
        made<std::int32_t>("d_move_parts", shape.nodes),
        made<std::int32_t>("d_move_flags", shape.nodes),
        made<std::int32_t>("d_move_priorities", shape.nodes),
        made<std::int32_t>("d_move_count", 1),
        made<std::uint64_t>("d_refine_scratch", scratch.refine),
        made<std::uint64_t>("d_refine_wide_scratch", scratch.wide),
        made<std::int32_t>("d_sorted_nodes", shape.nodes),
        made<std::int32_t>("d_sorted_parts", shape.nodes)};
    for (int round = 1; round <= rounds_with_moves; ++round) {
        buffers.push_back(made<std::int32_t>(round_buffer(round, "d_sorted_move_nodes"), kMoves));
        buffers.push_back(made<std::int32_t>(round_buffer(round, "d_sorted_move_parts"), kMoves));
        buffers.push_back(made<std::int32_t>(round_buffer(round, "d_applied_count"), 1));
    }
    return buffers;
}

std::vector<ExpectedLaunch> expected_launches() {
    const standin::Dims per_node = {kNodeBlocks, 1, 1};
    const standin::Dims per_hyperedge = {(kHyperedges + kBlockSize - 1) / kBlockSize, 1, 1};
    const standin::Dims threads = {kBlockSize, 1, 1};
    const standin::Dims one = {1, 1, 1};
    std::vector<ExpectedLaunch> launches = {
        {"hyperedge_clustering",
         per_hyperedge,
         threads,
         0,
         {i32(kHyperedges), i32(kClusterSize), buffer("d_hyperedge_nodes"),
          buffer("d_hyperedge_offsets"), buffer("d_hyperedge_clusters")}},
        {"compute_node_preferences",
         per_node,
         threads,
         0,
         {i32(kNodes), i32(kParts), i32(kClusterSize), buffer("d_node_hyperedges"),
          buffer("d_node_offsets"), buffer("d_hyperedge_clusters"), buffer("d_hyperedge_offsets"),
          buffer("d_pref_nodes"), buffer("d_pref_parts"), buffer("d_pref_aux"),
          buffer("d_pref_priorities")}},
        {"execute_node_assignments",
         one,
         one,
         0,
         {i32(kNodes), i32(kParts), i32(kMaxPartSize), buffer("d_sorted_nodes"),
          buffer("d_sorted_parts"), buffer("d_partition"), buffer("d_part_sizes")}},
    };
    const auto propose = [&](std::int32_t round) {
        return ExpectedLaunch{
            "compute_refinement_moves",
            per_node,
            threads,
            0,
            {i32(kNodes), i32(kParts), i32(kMaxPartSize), i32(kHyperedges),
             buffer("d_node_hyperedges"), buffer("d_node_offsets"), buffer("d_hyperedge_nodes"),
             buffer("d_hyperedge_offsets"), buffer("d_partition"), buffer("d_part_sizes"),
             buffer("d_move_nodes"), buffer("d_move_parts"), buffer("d_move_flags"),
             buffer("d_move_priorities"), buffer("d_move_count"), i32(round),
             buffer("d_refine_scratch"), buffer("d_refine_wide_scratch")}};
    };
    for (int round = 1; round <= kRoundsWithMoves; ++round) {
        launches.push_back(propose(round - 1));
        launches.push_back({"execute_refinement_moves",
                            one,
                            one,
                            0,
                            {i32(kMoves), buffer(round_buffer(round, "d_sorted_move_nodes")),
                             buffer(round_buffer(round, "d_sorted_move_parts")), i32(kMaxPartSize),
                             buffer("d_partition"), buffer("d_part_sizes"),
                             buffer(round_buffer(round, "d_applied_count"))}});
    }
    launches.push_back(propose(kRoundsWithMoves)); // proposes nothing: the rounds end
    launches.push_back({"balance_final",
                        one,
                        one,
                        0,
                        {i32(kNodes), i32(kParts), i32(1), i32(kMaxPartSize), buffer("d_partition"),
                         buffer("d_part_sizes")}});
    return launches;
}

class SolverLaunchRecords : public ScriptedTest {
protected:
    // Solves `shape` on a device of `max_threads_per_block` and reads the trace of the solve.
    LaunchRecords solve(const Shape& shape, std::int32_t max_threads_per_block) {
        const Challenge challenge = challenge_for(hand_made(shape));
        made_before_ = {{"d_hyperedge_offsets", challenge.d_hyperedge_offsets.device_ptr(), 0},
                        {"d_hyperedge_nodes", challenge.d_hyperedge_nodes.device_ptr(), 0},
                        {"d_node_offsets", challenge.d_node_offsets.device_ptr(), 0},
                        {"d_node_hyperedges", challenge.d_node_hyperedges.device_ptr(), 0}};
        QevDeviceProp prop{};
        prop.maxThreadsPerBlock = max_threads_per_block;
        SavedSolutions saved;
        control.trace_clear();
        auto solved = solve_challenge(
            reinterpret_cast<const QevChallenge*>(&challenge), &saved, &save_table, nullptr,
            reinterpret_cast<QevCudaModuleBlock*>(std::move(module_).into_raw()),
            reinterpret_cast<QevCudaStreamBlock*>(std::move(stream_).into_raw()), &prop);
        EXPECT_TRUE(solved.is_ok()) << solved.err()->describe();
        return LaunchRecords(control.trace());
    }

    // The challenge's own buffers, which the solve only passes on.
    std::vector<standin::NamedBuffer> made_before_;
};

TEST_F(SolverLaunchRecords,
       EveryKernelIsLookedUpAndLaunchedAndEveryBufferMadeAsTheHostSpecifiesIt) {
    script_->proposing_rounds = kRoundsWithMoves;
    script_->count = kMoves;
    script_->flags = script_->nodes = script_->parts = script_->priorities = Ints(kNodes, 0);
    for (const std::int32_t slot : {5, 9, 140}) {
        script_->flags[slot] = 1;
        script_->nodes[slot] = slot;
        script_->parts[slot] = 3;
    }
    script_->applied = 1;
    LaunchRecords records = solve({kNodes, kHyperedges, kParts}, kBlockSize);

    EXPECT_EQ(records.lookups(),
              (std::vector<std::string>{"hyperedge_clustering", "compute_node_preferences",
                                        "execute_node_assignments", "compute_refinement_moves",
                                        "execute_refinement_moves", "balance_final"}));
    // At most 64 parts: the wide scratch is a single element.
    const std::vector<ExpectedBuffer> buffers = expected_buffers(
        {kNodes, kHyperedges, kParts},
        {std::uint64_t{kNodeBlocks} * kBlockSize * kScratchPerThread, 1}, kRoundsWithMoves);
    records.name_buffers(buffers, made_before_);
    EXPECT_EQ(records.buffers_as(buffers), LaunchRecords::show(buffers));
    const std::vector<ExpectedLaunch> expected = expected_launches();
    EXPECT_EQ(records.launches_as(expected), LaunchRecords::show(expected));
}

// Both scratch buffers of a solve whose rounds end at once, on a device whose blocks hold 256
// threads: 1000 nodes take 4 blocks, 1024 threads of 3000 elements each.
struct ScratchCase {
    const char* name;
    std::uint32_t parts;
    Scratch scratch;
};

void PrintTo(const ScratchCase& c, std::ostream* out) {
    *out << c.name;
}

class SolverScratchBuffers : public SolverLaunchRecords,
                             public ::testing::WithParamInterface<ScratchCase> {};

TEST_P(SolverScratchBuffers, AreSizedByThePerNodeThreadsAndThePartCount) {
    const Shape shape = {1000, kHyperedges, GetParam().parts};
    LaunchRecords records = solve(shape, 256);
    const std::vector<ExpectedBuffer> buffers = expected_buffers(shape, GetParam().scratch, 0);
    records.name_buffers(buffers, made_before_);
    EXPECT_EQ(records.buffers_as(buffers), LaunchRecords::show(buffers));
}

INSTANTIATE_TEST_SUITE_P(
    PartCounts, SolverScratchBuffers,
    ::testing::Values(
        ScratchCase{"SixtyFourPartsKeepTheWideScratchAtOneElement", 64, {3'072'000, 1}},
        ScratchCase{"SixtyFivePartsGetTheWideScratchInFull", 65, {3'072'000, 3'072'000}}),
    [](const ::testing::TestParamInfo<ScratchCase>& info) { return info.param.name; });

} // namespace
} // namespace tarnvel::test
