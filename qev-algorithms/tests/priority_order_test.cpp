/*
 * Checks how nodes are ranked by priority and how another list is then rearranged by that ranking.
 * priority_order turns priorities into node indices, and gather reads a list through such indices.
 * The number handed to gather comes back in the report written when an index is out of range.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/priority_order.h"
#include "rt/panic.h"

#include <climits>
#include <gtest/gtest.h>

namespace tarnvel {
namespace {

using Order = std::vector<std::uint64_t>;
using Ints = std::vector<std::int32_t>;

TEST(PriorityOrder, HighestFirstAndEqualPrioritiesInNodeOrder) {
    struct Case {
        const char* name;
        Ints priorities;
        Order order;
    };
    // The signed case must put INT_MIN last; a comparison that negated or subtracted priorities
    // would overflow on it.
    const Case cases[] = {
        {"mixed", {5, 9, 5, -2, 9}, {1, 4, 0, 2, 3}},
        {"all_equal", {3, 3, 3, 3}, {0, 1, 2, 3}},
        {"signed", {0, INT_MIN, -1, INT_MAX}, {3, 0, 2, 1}},
        {"one_node", {7}, {0}},
        {"no_nodes", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(priority_order(static_cast<std::uint32_t>(c.priorities.size()), c.priorities),
                  c.order)
            << c.name;
}

TEST(PriorityOrder, LongRunsOfEqualPrioritiesStayAscending) {
    Ints priorities;
    // Makes three runs of 1000 equal priorities, so the expected order is 2, 5, up to 2999, then
    // 1, 4 and so on, and last 0, 3 and so on.
    for (std::int32_t i = 0; i < 3000; ++i)
        priorities.push_back(i % 3);
    const Order order = priority_order(3000, priorities);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const bool same = priorities[order[k - 1]] == priorities[order[k]];
        EXPECT_TRUE(priorities[order[k - 1]] > priorities[order[k]] ||
                    (same && order[k - 1] < order[k]))
            << k;
    }
}

TEST(PriorityOrder, GatherTakesTheValuesInOrder) {
    const Ints nodes = {10, 11, 12, 13, 14};
    EXPECT_EQ(gather(nodes, Order{1, 4, 0, 2, 3}, 117), (Ints{11, 14, 10, 12, 13}));
    const std::vector<std::int32_t> gathered = gather(nodes, Order{}, 117);
    // An empty order must not allocate at all.
    EXPECT_EQ(gathered.capacity(), 0u);
}

TEST(PriorityOrder, OutOfRangeIndicesAreUnrecoverableAtTheirLines) {
    ::testing::internal::CaptureStderr();
    // Node 2 has no priority here; in the next call index 1 lies just past a list of one.
    EXPECT_THROW(priority_order(3, Ints{1, 2}), rt::Panic);
    EXPECT_THROW(gather(Ints{1}, Order{1}, 118), rt::Panic);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("qev-algorithms/src/hypergraph/tarnvel/mod:115:"), std::string::npos)
        << report;
    EXPECT_NE(report.find("qev-algorithms/src/hypergraph/tarnvel/mod:118:"), std::string::npos)
        << report;
}

} // namespace
} // namespace tarnvel
