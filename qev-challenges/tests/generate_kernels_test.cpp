// The development module's generation kernels on small hand-made hypergraphs, where every
// expected value can be spelled out.
#include "devbind/src/driver/safe/launch.h"
#include "qev-challenges/tests/generate_fixture.h"

namespace qev_challenges::hypergraph::test {
namespace {

using devbind::driver::safe::alloc_zeros;
using devbind::driver::safe::CudaFunction;
using devbind::driver::safe::LaunchArgs;
using devbind::driver::safe::memcpy_stod;

// Hyperedges {0, 1, 2}, {2, 3} and {4} over five nodes.
const std::vector<std::int32_t> kSizes = {3, 2, 1};
// Running sums of kSizes with one extra end entry, so hyperedge e owns the members from
// kOffsets[e] up to kOffsets[e + 1].
const std::vector<std::int32_t> kOffsets = {0, 3, 5, 6};
const std::vector<std::int32_t> kMembers = {0, 1, 2, 2, 3, 4};

// Runs single kernels by name on uploaded buffers, without generate_instance, so each input can be
// chosen by hand and each output read back alone.
class KernelTest : public GenerateTest {
protected:
    CudaFunction kernel(const char* name) const { return module->load_function(name).unwrap(); }

    template <class T>
    CudaSlice<T> upload(const std::vector<T>& host) const {
        return memcpy_stod(*stream, host).unwrap();
    }

    // One block of 1024 threads with no shared memory. That covers these inputs, which have at
    // most six items; larger ones would need more blocks.
    static constexpr devbind::driver::safe::LaunchShape kPerItem = {1, 1, 1, 1024, 1, 1, 0};
};

TEST_F(KernelTest, TheMetricCountsEveryPartAHyperedgeTouchesBeyondItsFirst) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> partition;
        std::uint32_t metric;
    };
    // With every node apart the three hyperedges touch 3, 2 and 1 parts and add 2, 1 and 0. In the
    // third case {0, 1, 2} touches parts 0 and 1, and {2, 3} touches 1 and 70, so each adds 1.
    const Case cases[] = {
        {"one part", {0, 0, 0, 0, 0}, 0},
        {"every node apart", {0, 1, 2, 3, 4}, 3},
        {"parts beyond 64 count like any other", {0, 0, 1, 70, 5}, 2},
        {"a single-node hyperedge never counts", {1, 1, 1, 1, 9}, 0},
    };
    const CudaFunction metric_kernel = kernel("calc_connectivity_metric");
    auto offsets = upload(kOffsets);
    auto members = upload(kMembers);
    for (const Case& c : cases) {
        // Partition and metric are made anew for each case, so every launch starts from a zero
        // metric; the hyperedge lists are only read and are shared.
        auto partition = upload(c.partition);
        auto metric = alloc_zeros<std::uint32_t>(*stream, 1).unwrap();
        std::uint32_t num_hyperedges = 3;
        LaunchArgs args(*stream, metric_kernel);
        // The arguments go in the kernel's parameter order. Only the metric is passed as mutable,
        // since it is the one output.
        args.push_arg(num_hyperedges)
            .push_arg(std::as_const(offsets))
            .push_arg(std::as_const(members))
            .push_arg(std::as_const(partition))
            .push_arg(metric);
        ASSERT_TRUE(args.launch(kPerItem).is_ok());
        EXPECT_EQ(read(metric), std::vector<std::uint32_t>{c.metric}) << c.name;
    }
}

TEST_F(KernelTest, NodeListsAreTheHyperedgeListsTransposedForTheNodeCount) {
    auto sizes = upload(kSizes);
    auto offsets = upload(kOffsets);
    auto members = upload(kMembers);
    // Node 4 is beyond the node count: its membership is left out.
    auto degrees = upload(std::vector<std::int32_t>{1, 1, 2, 1, 1});
    auto node_hyperedges = alloc_zeros<std::int32_t>(*stream, 6).unwrap();
    // Five entries: one start for each of the four counted nodes and the end of the last run.
    auto node_offsets = alloc_zeros<std::int32_t>(*stream, 5).unwrap();
    std::uint32_t num_nodes = 4;
    std::uint32_t num_hyperedges = 3;
    const CudaFunction finalize = kernel("finalize_hyperedges");
    LaunchArgs args(*stream, finalize);
    args.push_arg(num_nodes)
        .push_arg(num_hyperedges)
        .push_arg(std::as_const(sizes))
        .push_arg(std::as_const(offsets))
        .push_arg(std::as_const(members))
        .push_arg(std::as_const(degrees))
        .push_arg(node_hyperedges)
        .push_arg(node_offsets);
    ASSERT_TRUE(args.launch(kPerItem).is_ok());
    // Degrees 1, 1, 2 and 1 summed from zero give these starts, and the last entry, 5, counts the
    // memberships kept.
    EXPECT_EQ(read(node_offsets), (std::vector<std::int32_t>{0, 1, 2, 4, 5}));
    // Node 2 lies in hyperedges 0 and 1 and lists both in ascending order. The sixth slot keeps
    // its initial zero; had node 4 been counted, it would hold a 2.
    EXPECT_EQ(read(node_hyperedges), (std::vector<std::int32_t>{0, 0, 0, 1, 1, 0}));
}

TEST_F(KernelTest, TheShuffleLeavesOutNodesOfNoHyperedgeAndRenumbersTheRest) {
    // Six generated nodes, two of them (1 and 4) in no hyperedge; hyperedges {0, 2}, {3, 5}.
    const std::uint32_t n = 6;
    const Seed seed_bytes = seed_of(9);
    auto seed = upload(std::vector<std::uint8_t>(seed_bytes.begin(), seed_bytes.end()));
    // Each node gets a part of 10 plus its old number, and below a weight of its old number plus
    // one, so a moved value tells which node it came from.
    auto partition = upload(std::vector<std::int32_t>{10, 11, 12, 13, 14, 15});
    auto sizes = upload(std::vector<std::int32_t>{2, 2, 0, 0, 0, 0});
    // The four hyperedges without members repeat the end offset 4, which makes their runs empty.
    auto offsets = upload(std::vector<std::int32_t>{0, 2, 4, 4, 4, 4, 4});
    auto raw_members = upload(std::vector<std::int32_t>{0, 2, 3, 5});
    auto raw_degrees = upload(std::vector<std::int32_t>{1, 0, 1, 1, 0, 1});
    auto raw_node_hyperedges = upload(std::vector<std::int32_t>{0, 0, 1, 1});
    // Nodes 1 and 4 have equal start and end offsets, 1 to 1 and 3 to 3, in agreement with their
    // zero degrees.
    auto raw_node_offsets = upload(std::vector<std::int32_t>{0, 1, 1, 2, 3, 3, 4});
    auto weights = upload(std::vector<float>{1, 2, 3, 4, 5, 6});
    auto balance = upload(std::vector<std::int32_t>{1, 0, 1, 1, 0, 1});
    auto shuffled_weights = alloc_zeros<float>(*stream, n).unwrap();
    auto shuffled_partition = alloc_zeros<std::int32_t>(*stream, n).unwrap();
    auto members = alloc_zeros<std::int32_t>(*stream, 4).unwrap();
    auto new_numbers = alloc_zeros<std::uint32_t>(*stream, n).unwrap();
    auto degrees = alloc_zeros<std::int32_t>(*stream, n).unwrap();
    auto dropped = alloc_zeros<std::uint32_t>(*stream, 1).unwrap();
    std::uint32_t num_nodes = n;
    const CudaFunction shuffle = kernel("shuffle_nodes");
    LaunchArgs args(*stream, shuffle);
    args.push_arg(std::as_const(seed)).push_arg(num_nodes);
    // The seven integer inputs follow the node count in exactly this order. The pointers are to
    // const, so they are pushed as inputs, like the as_const arguments.
    for (const CudaSlice<std::int32_t>* in :
         {&partition, &sizes, &offsets, &raw_members, &raw_degrees, &raw_node_hyperedges,
          &raw_node_offsets}) {
        args.push_arg(*in);
    }
    args.push_arg(std::as_const(weights)).push_arg(std::as_const(balance));
    args.push_arg(shuffled_weights)
        .push_arg(shuffled_partition)
        .push_arg(members)
        .push_arg(new_numbers)
        .push_arg(degrees)
        .push_arg(dropped);
    ASSERT_TRUE(args.launch(kPerItem).is_ok());

    EXPECT_EQ(read(dropped), std::vector<std::uint32_t>{2});
    // The new numbers depend on the seed, so the test reads the mapping from the kernel and checks
    // the other outputs against it, not against a fixed permutation.
    const std::vector<std::uint32_t> to = read(new_numbers);
    // A node left out gets the largest 32-bit value, which cannot be mistaken for a new number.
    EXPECT_EQ(to[1], UINT32_MAX);
    EXPECT_EQ(to[4], UINT32_MAX);
    const std::vector<std::int32_t> parts = read(shuffled_partition);
    const std::vector<float> moved_weights = read(shuffled_weights);
    for (const std::uint32_t old : {0u, 2u, 3u, 5u}) {
        // Fatal because the new number indexes the lists below. Since the four old nodes carry
        // different parts, the checks also show that no two share a new number.
        ASSERT_LT(to[old], 4u) << "node " << old;
        EXPECT_EQ(parts[to[old]], static_cast<std::int32_t>(10 + old));
        EXPECT_EQ(moved_weights[to[old]], static_cast<float>(old + 1));
    }
    // Members are renumbered where they stand: the first hyperedge still holds old nodes 0 and 2
    // in that order, under their new numbers.
    const std::vector<std::int32_t> expected_members = {
        static_cast<std::int32_t>(to[0]), static_cast<std::int32_t>(to[2]),
        static_cast<std::int32_t>(to[3]), static_cast<std::int32_t>(to[5])};
    EXPECT_EQ(read(members), expected_members);
    // The four kept nodes have one membership each and fill the front; the two slots freed by
    // nodes 1 and 4 stay zero at the end.
    EXPECT_EQ(read(degrees), (std::vector<std::int32_t>{1, 1, 1, 1, 0, 0}));
}

} // namespace
} // namespace qev_challenges::hypergraph::test
