/*
 * Expects the loop in smoke_fixture.cpp to give 0 + 1 + 2 + 3 = 6.
 */
#include <cstdint>
#include <gtest/gtest.h>

std::uint64_t smoke_sum(std::uint64_t n);

TEST(MeteringSmoke, MeteredCodeRuns) { EXPECT_EQ(smoke_sum(4), 6u); }
