// The Solution record: its vector as the host reads it, growth, appends, moves, and the
// accounting of its storage by the metered package.
#include "metering/counters.h"
#include "qev-challenges/src/hypergraph/solution.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace qev_challenges::hypergraph {
namespace {

// The counter is a plain integer, so it is read through an atomic reference. Tests compare
// differences of it, as other storage may be counted too.
std::int64_t held_bytes() {
    return std::atomic_ref<std::int64_t>(__curr_memory_usage).load();
}

std::vector<std::uint32_t> values(const PartitionVector& v) {
    return {v.begin(), v.end()};
}

// The host sees no storage as a null address with both counts zero.
TEST(SolutionRecord, AnEmptyPartitionHasCapacityZeroAndNoStorage) {
    const Solution solution;
    const QevSolution& host = to_host(solution);
    EXPECT_EQ(host.capacity, 0u);
    EXPECT_EQ(host.partition, nullptr);
    EXPECT_EQ(host.length, 0u);
    EXPECT_TRUE(solution.partition.empty());
}

TEST(SolutionRecord, TheHostReadsCapacityAddressAndLength) {
    Solution solution{PartitionVector(std::vector<std::uint32_t>{3, 1, 4, 1, 5})};
    // Makes the capacity differ from the length, 9 against 5, so that exchanged fields would show.
    // The address is compared only after this, since reserving may move the storage.
    solution.partition.reserve(9);
    const QevSolution& host = to_host(solution);
    EXPECT_EQ(host.capacity, 9u);
    EXPECT_EQ(host.length, 5u);
    ASSERT_EQ(host.partition, solution.partition.data());
    EXPECT_EQ(std::vector<std::uint32_t>(host.partition, host.partition + host.length),
              (std::vector<std::uint32_t>{3, 1, 4, 1, 5}));
    // And a record the host lends is read the same way.
    EXPECT_EQ(&from_host(host), &solution);
}

TEST(SolutionRecord, PushesGrowTheStorageAndKeepTheValues) {
    PartitionVector v;
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        v.push_back(i * 7);
        expected.push_back(i * 7);
        ASSERT_GE(v.capacity(), v.size());
    }
    EXPECT_EQ(values(v), expected);
    // The limit is 2004 elements. Doubling from 4, for example, ends at 1024.
    EXPECT_LT(v.capacity(), 2 * 1000u + 4) << "growth stays within a factor of two";
}

TEST(SolutionRecord, AppendsCopyTheValuesAfterTheOldOnes) {
    PartitionVector v;
    v.append({});
    EXPECT_EQ(v.data(), nullptr) << "nothing appended, nothing stored";
    const std::vector<std::uint32_t> first = {5, 6, 7};
    v.append(first);
    EXPECT_EQ(values(v), first);
    v.push_back(8);
    const std::vector<std::uint32_t> many(100, 9);
    // Four values plus 100 need 104, more than doubling the small storage gives, so the capacity
    // becomes exactly 104. The next append needs 107, and there doubling to 208 is the larger.
    v.append(many);
    std::vector<std::uint32_t> expected = {5, 6, 7, 8};
    expected.insert(expected.end(), many.begin(), many.end());
    EXPECT_EQ(values(v), expected);
    EXPECT_EQ(v.capacity(), 104u) << "at least what is needed";
    v.append(first);
    EXPECT_EQ(v.capacity(), 208u) << "else doubling, as a push does";
}

// The fill value applies to the added elements only: the three nines stay and two twos follow.
TEST(SolutionRecord, ResizeFillsNewElementsAndKeepsOldOnes) {
    PartitionVector v(3, 9);
    v.resize(5, 2);
    EXPECT_EQ(values(v), (std::vector<std::uint32_t>{9, 9, 9, 2, 2}));
    const std::size_t capacity = v.capacity();
    v.resize(1);
    EXPECT_EQ(values(v), (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(v.capacity(), capacity) << "shrinking keeps the storage";
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), capacity);
}

// Storage changes hands without a copy, which the unchanged address shows. The source must drop
// its address and counts, or two vectors would release the same storage.
TEST(SolutionRecord, AMoveLeavesTheSourceEmpty) {
    PartitionVector a(std::vector<std::uint32_t>{1, 2, 3});
    const std::uint32_t* storage = a.data();
    PartitionVector b(std::move(a));
    EXPECT_EQ(b.data(), storage);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.size(), 0u);

    PartitionVector c(std::vector<std::uint32_t>{7});
    c = std::move(b);
    EXPECT_EQ(values(c), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.data(), nullptr);

    // A move that released the target's storage before taking the source's would lose the values
    // here, where both are one object.
    PartitionVector& same = c;
    c = std::move(same);
    EXPECT_EQ(values(c), (std::vector<std::uint32_t>{1, 2, 3})) << "self-move keeps the values";
}

TEST(SolutionRecord, StorageIsAccountedAndGivenBack) {
    const std::int64_t before = held_bytes();
    {
        PartitionVector v(100, 1);
        EXPECT_EQ(held_bytes() - before, 400);
        // 300 entries of 4 bytes make 1200. The old 400 must have been given back, or the
        // difference would be 1600.
        v.reserve(300);
        EXPECT_EQ(held_bytes() - before, 1200);
    }
    EXPECT_EQ(held_bytes(), before);
}

TEST(SolutionRecord, EqualityComparesTheValuesOnly) {
    PartitionVector a(std::vector<std::uint32_t>{1, 2});
    PartitionVector b(std::vector<std::uint32_t>{1, 2});
    // Gives equal values different capacities and addresses, which equality has to ignore.
    b.reserve(50);
    EXPECT_EQ(a, b);
    b.push_back(3);
    EXPECT_NE(a, b);
    EXPECT_EQ(PartitionVector(), PartitionVector(std::vector<std::uint32_t>{}));
}

} // namespace
} // namespace qev_challenges::hypergraph
