/*
 * Checks, from tables of inputs, which cluster size, block size and block count the host code
 * picks. Below 50,000 hyperedges the expected cluster size is fixed whatever CLUSTER_SIZE holds;
 * at 50,000 and 4,000,000 it is the variable's value, or 8 when that is unset or not accepted as a
 * number. ClusterSizeVariable changes the environment of the whole process, so its object must
 * live across the calls it is meant to affect.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/block_size.h"
#include "qev-algorithms/src/hypergraph/tarnvel/cluster_size.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace tarnvel {
namespace {

// Sets or unsets "CLUSTER_SIZE" for one test and restores it afterwards.
class ClusterSizeVariable {
public:
    explicit ClusterSizeVariable(const char* value) {
        // Copied into a string before setenv runs, since changing the variable may invalidate the
        // pointer getenv gave.
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ClusterSizeVariable() {
        if (saved_)
            ::setenv(name, saved_->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    static constexpr const char* name = "CLUSTER_SIZE";
    std::optional<std::string> saved_;
};

TEST(ClusterSize, SmallAndMediumChallengesUseTheTable) {
    // No row below expects 5, so a lookup that read the variable would fail on every row.
    const ClusterSizeVariable ignored("5");
    struct Case {
        std::uint32_t num_hyperedges;
        std::uint64_t cluster_size;
    };
    const Case cases[] = {{0, 2},     {4999, 2},  {5000, 2},  {10999, 2}, {11000, 4}, {12999, 6},
                          {13000, 2}, {15500, 6}, {19000, 4}, {21000, 4}, {23999, 4}, {25000, 6},
                          {32999, 2}, {33000, 8}, {36000, 4}, {37500, 8}, {38000, 4}, {39000, 6},
                          {43000, 6}, {44000, 2}, {49999, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(cluster_size_for(c.num_hyperedges), c.cluster_size) << c.num_hyperedges;
}

TEST(ClusterSize, LargeChallengesReadTheVariable) {
    struct Case {
        const char* value; // null: unset
        std::uint64_t cluster_size;
    };
    // The largest 64-bit value is taken, one more overflows and gives 8. 4294967298 is 2^32 + 2,
    // which a 32-bit parse would cut to 2.
    const Case cases[] = {
        {nullptr, 8},
        {"", 8},
        {"12", 12},
        {"+12", 12},
        {"0012", 12},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"4294967298", 4294967298u},
        {" 12", 8},
        {"12 ", 8},
        {"12abc", 8},
        {"-3", 8},
        {"+", 8},
        {"-", 8},
        {"++12", 8},
        {"18446744073709551616", 8},
        {"\xff", 8}, // not UTF-8
    };
    for (const Case& c : cases) {
        const ClusterSizeVariable variable(c.value);
        EXPECT_EQ(cluster_size_for(50000), c.cluster_size) << (c.value ? c.value : "unset");
        EXPECT_EQ(cluster_size_for(4000000), c.cluster_size) << (c.value ? c.value : "unset");
    }
}

TEST(BlockSize, IsTheDevicesLimitUpTo256) {
    struct Case {
        std::int32_t max_threads_per_block;
        std::uint32_t block_size;
    };
    // Negative limits give 256, the same as reading -1 as unsigned 4294967295 and then capping it.
    for (const Case& c : {Case{1024, 256}, Case{256, 256}, Case{255, 255}, Case{1, 1}, Case{0, 0},
                          Case{-1, 256}, Case{INT32_MIN, 256}})
        EXPECT_EQ(block_size_for(c.max_threads_per_block), c.block_size) << c.max_threads_per_block;
}

TEST(BlockSize, BlocksCoverEveryItem) {
    // Division rounds up: 1000 / 256 is a little over 3.9, so 4 blocks.
    EXPECT_EQ(blocks_for(1000, 256), 4u);
    EXPECT_EQ(blocks_for(256, 256), 1u);
    EXPECT_EQ(blocks_for(257, 256), 2u);
    EXPECT_EQ(blocks_for(0, 256), 0u);
}

} // namespace
} // namespace tarnvel
