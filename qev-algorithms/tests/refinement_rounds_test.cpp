// The host side of the refinement rounds and of the save, driven by kernels that answer as the
// script says: when the rounds stop, what they count, the order in which moves reach the GPU,
// and the bits of the saved part indices.
#include "qev-algorithms/tests/saved_solutions.h"
#include "qev-algorithms/tests/scripted/scripted_fixture.h"
#include "qev-binary/src/solver.h"

#include <climits>
#include <numeric>

namespace tarnvel::test {
namespace {

class ScriptedRounds : public ScriptedTest {
protected:
    void solve() {
        const Challenge challenge = challenge_for(graph_);
        QevDeviceProp prop{};
        prop.maxThreadsPerBlock = 1024;
        auto solved = solve_challenge(
            reinterpret_cast<const QevChallenge*>(&challenge), &saved_, &save_table, nullptr,
            reinterpret_cast<QevCudaModuleBlock*>(std::move(module_).into_raw()),
            reinterpret_cast<QevCudaStreamBlock*>(std::move(stream_).into_raw()), &prop);
        ASSERT_TRUE(solved.is_ok()) << solved.err()->describe();
        EXPECT_EQ(saved_.calls, 1);
    }

    // Five nodes, each in a hyperedge with the next.
    const Hypergraph graph_{{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 5, 2, 5};
    SavedSolutions saved_;
};

TEST_F(ScriptedRounds, ACountOfZeroEndsTheFirstRoundBeforeAnyMoveIsApplied) {
    script_->proposing_rounds = 0;
    solve();
    EXPECT_EQ(script_->rounds, (Ints{0}));
    EXPECT_TRUE(script_->executed_nodes.empty());
}

TEST_F(ScriptedRounds, NoFlagOfOneOrMoreEndsTheRoundsWhateverTheCount) {
    for (const std::int32_t count : {5, -3}) {
        SCOPED_TRACE(count);
        if (!module_) {
            stream_ = context_->new_stream().unwrap();
            module_ = context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
        }
        *script_ = {};
        script_->proposing_rounds = 100;
        script_->count = count;
        script_->flags = {0, -1, INT_MIN, 0, -7};
        script_->nodes = script_->parts = script_->priorities = Ints(5, 1);
        saved_ = {};
        solve();
        EXPECT_EQ(script_->rounds, (Ints{0}));
        EXPECT_TRUE(script_->executed_nodes.empty());
    }
}

TEST_F(ScriptedRounds, MovesReachTheGpuHighestPriorityFirstAndEqualOnesInSlotOrder) {
    script_->proposing_rounds = 100;
    script_->count = -1; // not 0: the rounds go on
    script_->flags = {1, 0, 3, 1, 2};
    script_->nodes = {10, 11, 12, 13, 14};
    script_->parts = {20, 21, 22, 23, 24};
    script_->priorities = {4, 99, -1, 4, 8};
    script_->applied = 0;
    solve();
    // The round that applied nothing still counts, and ends the rounds.
    EXPECT_EQ(script_->rounds, (Ints{0}));
    ASSERT_EQ(script_->executed_nodes.size(), 1u);
    EXPECT_EQ(script_->executed_nodes[0], (Ints{14, 10, 13, 12}));
    EXPECT_EQ(script_->executed_parts[0], (Ints{24, 20, 23, 22}));
}

TEST_F(ScriptedRounds, OneFlaggedSlotMakesOneMove) {
    script_->proposing_rounds = 2;
    script_->count = 1;
    script_->flags = {0, 0, 0, 1, 0};
    script_->nodes = {0, 1, 2, 3, 4};
    script_->parts = {1, 1, 1, 1, 1};
    script_->priorities = {0, 0, 0, 0, 0};
    script_->applied = 1;
    solve();
    // Two rounds move node 3; the third proposes nothing.
    EXPECT_EQ(script_->rounds, (Ints{0, 1, 2}));
    EXPECT_EQ(script_->executed_nodes, (std::vector<Ints>{{3}, {3}}));
}

TEST_F(ScriptedRounds, RoundsThatAlwaysApplyStopAfterTheHundredth) {
    script_->proposing_rounds = 1000;
    script_->count = 2;
    script_->flags = {1, 1, 0, 0, 0};
    script_->nodes = {0, 1, 2, 3, 4};
    script_->parts = {1, 1, 1, 1, 1};
    script_->priorities = {0, 0, 0, 0, 0};
    script_->applied = -4; // not 0: counts as applied
    solve();
    Ints rounds(100);
    std::iota(rounds.begin(), rounds.end(), 0);
    EXPECT_EQ(script_->rounds, rounds);
    EXPECT_EQ(script_->executed_nodes.size(), 100u);
}

TEST_F(ScriptedRounds, APartIndexOfMinusOneIsSavedWithItsBits) {
    script_->node_0_part = -1;
    solve();
    ASSERT_EQ(saved_.partition.size(), 5u);
    EXPECT_EQ(saved_.partition[0], 4294967295u);
    EXPECT_EQ(saved_.partition[1], 0u);
}

} // namespace
} // namespace tarnvel::test
