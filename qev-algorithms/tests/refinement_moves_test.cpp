/*
 * Checks the host's path from the kernel's slot arrays to the lists for the executor:
 * flagged_slots picks the slots, collect_moves turns them into records sorted by priority, and
 * split_moves separates those into nodes and parts. A slot missing from one of the arrays ends in
 * a panic.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/refinement_moves.h"
#include "rt/panic.h"

#include <climits>
#include <gtest/gtest.h>

namespace tarnvel {
namespace {

using Ints = std::vector<std::int32_t>;
using Slots = std::vector<std::uint64_t>;

TEST(RefinementMoves, OnlyFlagsOfOneOrMoreMarkMoves) {
    EXPECT_EQ(flagged_slots(Ints{0, 1, -1, 2, INT_MIN, INT_MAX, 0}), (Slots{1, 3, 5}));
    EXPECT_EQ(flagged_slots(Ints{0, -4, 0}), Slots{});
    EXPECT_EQ(flagged_slots(Ints{}), Slots{});
}

TEST(RefinementMoves, RecordsAreOrderedByPriorityThenSlot) {
    const Ints nodes = {10, 11, 12, 13, 14, 15};
    const Ints parts = {20, 21, 22, 23, 24, 25};
    const Ints priorities = {3, 7, -1, 3, 7, 0};
    std::vector<RefinementMove> moves = {{9, 9, 9}}; // an earlier round's record
    // Makes room for all five records before the pointer is taken, since a reallocation would
    // change data().
    moves.reserve(6);
    const RefinementMove* storage = moves.data();
    // Slot 5 is not listed, so its priority 0 must not turn up between 3 and -1.
    collect_moves(moves, Slots{0, 1, 2, 3, 4}, nodes, parts, priorities);
    const std::vector<RefinementMove> expected = {
        {11, 21, 7}, {14, 24, 7}, {10, 20, 3}, {13, 23, 3}, {12, 22, -1}};
    EXPECT_EQ(moves, expected);
    EXPECT_EQ(moves.data(), storage) << "the list is refilled in place";

    // One list starts longer than the five moves and one shorter; both must end with exactly five
    // entries.
    Ints move_nodes = {1, 2, 3, 4, 5, 6, 7}, move_parts = {8};
    split_moves(moves, move_nodes, move_parts);
    EXPECT_EQ(move_nodes, (Ints{11, 14, 10, 13, 12}));
    EXPECT_EQ(move_parts, (Ints{21, 24, 20, 23, 22}));
}

TEST(RefinementMoves, ASlotBeyondACopyIsUnrecoverable) {
    std::vector<RefinementMove> moves;
    ::testing::internal::CaptureStderr();
    // Slot 2 exists in the nodes and priorities, but the parts end at slot 1.
    EXPECT_THROW(collect_moves(moves, Slots{2}, Ints{1, 2, 3}, Ints{1, 2}, Ints{1, 2, 3}),
                 rt::Panic);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("qev-algorithms/src/hypergraph/tarnvel/mod:186:"), std::string::npos)
        << report;
}

} // namespace
} // namespace tarnvel
