// The most nodes one part may hold, computed in single precision with the division first.
#include "qev-challenges/src/hypergraph/max_part_size.h"

#include <gtest/gtest.h>

namespace qev_challenges::hypergraph {
namespace {

TEST(MaxPartSize, SingleFloatArithmeticForSixtyFourParts) {
    struct Case {
        std::uint32_t num_nodes;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {64, 2},
        {1000, 17},
        {6400, 103},
        {2000000, 32188},
        {129367, 2082}, // double precision would give 2083
        {UINT32_MAX, 69122128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(max_part_size(c.num_nodes, 64), c.expected) << c.num_nodes << " nodes";
    }
}

} // namespace
} // namespace qev_challenges::hypergraph
