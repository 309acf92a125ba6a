// Every kernel lookup and launch of one solve, as the driver's trace shows them, against the
// host's side of each launch: names in order, shapes, shared memory and argument bytes. The
// kernels are the scripted ones, so that the rounds run as the script says (two rounds with
// moves, a third that proposes none) whatever the development module's kernels compute; the
// challenge is made by hand with fewer nodes than hyperedges, in fewer blocks, and a block size
// below 256, so that no two counts or grids can stand in for each other.
#include "platform/driver/launch_records.h"
#include "qev-algorithms/tests/saved_solutions.h"
#include "qev-algorithms/tests/scripted/scripted_fixture.h"
#include "qev-binary/src/solver.h"

namespace tarnvel::test {
namespace {

using standin::buffer;
using standin::ExpectedLaunch;
using standin::i32;
using standin::LaunchRecords;

// With blocks of 100 threads, 150 nodes need 2 blocks and 320 hyperedges need 4, so a launch over
// the wrong count shows in its grid. Eight parts of 20 hold 160 nodes, ten more than there are.
constexpr std::int32_t kNodes = 150, kHyperedges = 320, kParts = 8, kMaxPartSize = 20;
constexpr std::int32_t kBlockSize = 100; // the device's threads per block, below 256
constexpr std::int32_t kClusterSize = 2; // below 5000 hyperedges
// Must equal the number of slots the test flags in the script, since it is also the expected first
// argument of execute_refinement_moves.
constexpr std::int32_t kMoves = 3;       // flagged slots in each proposing round
constexpr int kRoundsWithMoves = 2;

// Hyperedges of two to five nodes spread over all nodes.
Hypergraph hand_made() {
    Hypergraph graph{{}, kNodes, kParts, kMaxPartSize};
    for (std::int32_t e = 0; e < kHyperedges; ++e) {
        std::vector<std::int32_t> members;
        // The stride keeps members distinct: k * 31 is at most 124, below kNodes. Hyperedge 3 has
        // five members: 21, 52, 83, 114 and 145.
        for (std::int32_t k = 0; k < 2 + e % 4; ++k)
            members.push_back((e * 7 + k * 31) % kNodes);
        graph.hyperedges.push_back(members);
    }
    return graph;
}

// Tells apart buffers that are made afresh in each round, as in "round 2 d_applied_count".
std::string round_buffer(int round, const char* name) {
    return "round " + std::to_string(round) + " " + name;
}

// The order is the content here: the list carries no addresses, so a name can be tied to an
// allocation only by its position. It has 16 single buffers and then three for each round with
// moves, 22 in all. A change in the solver's allocation order has to be repeated here.
std::vector<std::string> buffers_in_making_order() {
    std::vector<std::string> names = {
        "d_hyperedge_clusters", "d_partition",           "d_part_sizes",
        "d_pref_nodes",         "d_pref_parts",          "d_pref_aux",
        "d_pref_priorities",    "d_move_nodes",          "d_move_parts",
        "d_move_flags",         "d_move_priorities",     "d_move_count",
        "d_refine_scratch",     "d_refine_wide_scratch", "d_sorted_nodes",
        "d_sorted_parts"};
    // The last round proposes nothing, so it needs no sorted moves and no applied count, and adds
    // no names.
    for (int round = 1; round <= kRoundsWithMoves; ++round)
        for (const char* name : {"d_sorted_move_nodes", "d_sorted_move_parts", "d_applied_count"})
            names.push_back(round_buffer(round, name));
    return names;
}

// Nine launches in order: three for the starting partition, a proposing and an executing one for
// each of two rounds, the proposal that comes back empty, and the final balancing. Arguments stand
// in the kernel's parameter order, so exchanging two buffers counts as a mismatch.
std::vector<ExpectedLaunch> expected_launches() {
    // Rounded up, so the last block may be partly idle: (150 + 99) / 100 is 2 and (320 + 99) / 100
    // is 4.
    const standin::Dims per_node = {(kNodes + kBlockSize - 1) / kBlockSize, 1, 1};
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
    // The kernel's round argument counts from 0 while the buffer names count from 1, hence `round
    // - 1` at the call below. The final proposal gets 2.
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
        // One thread in one block applies the moves, so they run one after another in their sorted
        // order.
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

class SolverLaunchRecords : public ScriptedTest {};

// Scripts the kernels' answers, solves once with the trace running, then compares lookups,
// allocations and launches with the lists above.
TEST_F(SolverLaunchRecords, EveryKernelIsLookedUpAndLaunchedAsTheHostSpecifiesIt) {
    script_->proposing_rounds = kRoundsWithMoves;
    script_->count = kMoves;
    // One slot for each node, all unflagged to begin with.
    script_->flags = script_->nodes = script_->parts = script_->priorities = Ints(kNodes, 0);
    // Three slots to match kMoves. They are scattered, and 140 lies past the first block of 100,
    // so the host has to collect moves from the whole range.
    for (const std::int32_t slot : {5, 9, 140}) {
        script_->flags[slot] = 1;
        script_->nodes[slot] = slot;
        script_->parts[slot] = 3;
    }
    script_->applied = 1;
    const Challenge challenge = challenge_for(hand_made());
    // These four are allocated before the trace is cleared, so the solve's own records cannot show
    // them being made; they are named by address instead.
    const std::vector<standin::NamedBuffer> made_before = {
        {"d_hyperedge_offsets", challenge.d_hyperedge_offsets.device_ptr(), 0},
        {"d_hyperedge_nodes", challenge.d_hyperedge_nodes.device_ptr(), 0},
        {"d_node_offsets", challenge.d_node_offsets.device_ptr(), 0},
        {"d_node_hyperedges", challenge.d_node_hyperedges.device_ptr(), 0}};
    QevDeviceProp prop{};
    // Being below 256, the limit passes through block_size_for unchanged and becomes the block
    // size of 100.
    prop.maxThreadsPerBlock = kBlockSize;
    SavedSolutions saved;
    // Has to stand after the challenge is built and before the solve, or the challenge's
    // allocations would mix with the solver's.
    control.trace_clear();
    auto solved = solve_challenge(
        reinterpret_cast<const QevChallenge*>(&challenge), &saved, &save_table, nullptr,
        reinterpret_cast<QevCudaModuleBlock*>(std::move(module_).into_raw()),
        reinterpret_cast<QevCudaStreamBlock*>(std::move(stream_).into_raw()), &prop);
    ASSERT_TRUE(solved.is_ok()) << solved.err()->describe();

    LaunchRecords records(control.trace());
    // compute_refinement_moves is launched three times and execute_refinement_moves twice, yet
    // each name appears once: kernels are looked up once for the whole solve.
    EXPECT_EQ(records.lookups(),
              (std::vector<std::string>{"hyperedge_clustering", "compute_node_preferences",
                                        "execute_node_assignments", "compute_refinement_moves",
                                        "execute_refinement_moves", "balance_final"}));
    const std::vector<std::string> names = buffers_in_making_order();
    // Naming comes before the comparison because the expected launches refer to buffers by name.
    records.name_buffers(names, made_before);
    // One allocation more or fewer would put names and buffers out of step, so the count is
    // checked by itself.
    EXPECT_EQ(records.made().size(), names.size());
    const std::vector<ExpectedLaunch> expected = expected_launches();
    EXPECT_EQ(records.launches_as(expected), LaunchRecords::show(expected));
}

} // namespace
} // namespace tarnvel::test
