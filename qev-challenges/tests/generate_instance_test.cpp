// generate_instance end to end on the stand-in driver: the record's shapes and counts, the
// incidence lists and the baseline metric against recounts from what was read back, the
// launches and buffers in order, and the same instance from the same seed.
#include "qev-challenges/src/hypergraph/max_part_size.h"
#include "qev-challenges/tests/generate_fixture.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <thread>

namespace qev_challenges::hypergraph::test {
namespace {

// A Challenge's buffers as the host reads them.
struct Readback {
    // Filled by position in read_back and in the two-stream test. All six lists have one type, so
    // a changed order here would still compile and put values under the wrong names.
    std::vector<std::int32_t> hyperedge_sizes, hyperedge_offsets, hyperedge_nodes, node_degrees,
        node_offsets, node_hyperedges;

    // Compares all six lists by length and element, so a single differing entry makes two
    // instances unequal.
    bool operator==(const Readback&) const = default;
};

struct InstanceCase {
    const char* name;
    std::uint32_t num_hyperedges;
    std::uint8_t seed;
    // True when the kept node count must be below the hyperedge count, which is also the number of
    // nodes generated before the shuffle.
    bool leaves_nodes_out;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const InstanceCase& c, std::ostream* out) {
    *out << c.name;
}

class InstanceTest : public GenerateTest {
protected:
    // Copies through the fixture's stream, so it suits instances generated on that stream. The
    // two-stream test reads through its own streams instead.
    Readback read_back(const Challenge& c) const {
        return {read(c.d_hyperedge_sizes), read(c.d_hyperedge_offsets), read(c.d_hyperedge_nodes),
                read(c.d_node_degrees),    read(c.d_node_offsets),      read(c.d_node_hyperedges)};
    }
};

// The connectivity metric of `partition`, recounted from the hyperedge lists.
std::uint32_t connectivity(const Readback& r, const std::vector<std::int32_t>& partition) {
    std::uint32_t metric = 0;
    for (std::size_t e = 0; e < r.hyperedge_sizes.size(); ++e) {
        // A set keeps one entry for each part however many members lie in it: members in parts 3,
        // 3 and 7 leave two entries and add 1 to the metric.
        std::set<std::int32_t> parts;
        for (std::int32_t k = r.hyperedge_offsets[e]; k < r.hyperedge_offsets[e + 1]; ++k) {
            parts.insert(partition.at(r.hyperedge_nodes[k]));
        }
        // Needs at least one member in each hyperedge, since an empty set would wrap the unsigned
        // subtraction. Generated hyperedges have two or more.
        metric += static_cast<std::uint32_t>(parts.size()) - 1;
    }
    return metric;
}

class GeneratedInstance : public InstanceTest,
                          public ::testing::WithParamInterface<InstanceCase> {};

// Rebuilds the node side from the hyperedge side on the host and compares it with what the kernels
// wrote. The lengths are checked first because the later loops index the lists by n, nodes and
// total.
TEST_P(GeneratedInstance, BuffersHaveTheRecordsShapesAndAgreeWithOneAnother) {
    const std::uint32_t n = GetParam().num_hyperedges;
    const Seed seed = seed_of(GetParam().seed);
    Challenge c = generate(n, seed).unwrap();
    const Readback r = read_back(c);
    const std::uint32_t nodes = c.num_nodes;
    const std::uint32_t total = c.total_connections;

    EXPECT_EQ(c.seed, seed);
    EXPECT_EQ(c.num_hyperedges, n);
    EXPECT_EQ(c.num_parts, 64u);
    EXPECT_EQ(nodes < n, GetParam().leaves_nodes_out) << nodes << " nodes";
    EXPECT_EQ(c.max_part_size, max_part_size(nodes, 64));
    EXPECT_EQ(r.hyperedge_sizes.size(), n);
    EXPECT_EQ(r.hyperedge_offsets.size(), n + 1u);
    EXPECT_EQ(r.hyperedge_nodes.size(), total);
    // The degree list keeps one slot for each generated node, while the offsets below are cut to
    // the kept nodes plus one end entry.
    EXPECT_EQ(r.node_degrees.size(), n);
    EXPECT_EQ(r.node_offsets.size(), nodes + 1u);
    EXPECT_EQ(r.node_hyperedges.size(), total);
    // Compares object addresses: the buffer must belong to the very stream handed to the
    // generation, not to another one that behaves alike.
    EXPECT_EQ(&c.d_hyperedge_nodes.stream(), stream.operator->());

    // Hyperedges: runs in order, sizes in range, distinct members below the node count.
    ASSERT_EQ(r.hyperedge_offsets[0], 0);
    // Sized n rather than nodes so that it can be compared whole with the degree buffer; the slots
    // past the kept nodes must therefore be zero there.
    std::vector<std::int32_t> degrees(n, 0);
    std::map<std::int32_t, std::vector<std::int32_t>> hyperedges_of;
    for (std::uint32_t e = 0; e < n; ++e) {
        const std::int32_t size = r.hyperedge_sizes[e];
        // Adjacent offsets must differ by exactly the size, which leaves no gap or overlap between
        // runs. This is fatal because the member loop below relies on the offsets.
        ASSERT_EQ(r.hyperedge_offsets[e + 1] - r.hyperedge_offsets[e], size) << "hyperedge " << e;
        EXPECT_GE(size, 2);
        EXPECT_LE(size, static_cast<std::int32_t>(std::min(n, 1954u)));
        std::set<std::int32_t> members;
        for (std::int32_t k = r.hyperedge_offsets[e]; k < r.hyperedge_offsets[e + 1]; ++k) {
            const std::int32_t v = r.hyperedge_nodes[k];
            ASSERT_GE(v, 0);
            ASSERT_LT(v, static_cast<std::int32_t>(nodes));
            // insert reports false for a value already present, so a node listed twice in one
            // hyperedge is caught here.
            EXPECT_TRUE(members.insert(v).second) << "node " << v << " twice in " << e;
            ++degrees[v];
            // Hyperedges are visited in ascending order, so each node's expected list is ascending
            // too, and the comparison below checks order as well as content.
            hyperedges_of[v].push_back(static_cast<std::int32_t>(e));
        }
    }
    EXPECT_EQ(static_cast<std::uint32_t>(r.hyperedge_offsets[n]), total);

    // Nodes: the degrees and node-to-hyperedge lists of the new numbering, none left empty.
    EXPECT_EQ(r.node_degrees, degrees);
    std::int32_t running = 0;
    for (std::uint32_t v = 0; v < nodes; ++v) {
        EXPECT_GT(degrees[v], 0) << "node " << v << " belongs to no hyperedge";
        ASSERT_EQ(r.node_offsets[v], running) << "node " << v;
        // Advanced between the two uses on purpose: before this line it is where the run of v
        // starts, after it where the run ends. Degrees 2 and 3 give the runs [0, 2) and [2, 5).
        running += degrees[v];
        const std::vector<std::int32_t> run(r.node_hyperedges.begin() + r.node_offsets[v],
                                            r.node_hyperedges.begin() + running);
        EXPECT_EQ(run, hyperedges_of[static_cast<std::int32_t>(v)]) << "node " << v;
    }
    EXPECT_EQ(r.node_offsets[nodes], running);
}

TEST_P(GeneratedInstance, TheBaselineIsABalancedSixtyFourWayPartitionScoredByItsMetric) {
    // Must come before the generation, because the partition is a temporary buffer that is
    // released before the Challenge is returned.
    keep_baseline_partitions();
    Challenge c = generate(GetParam().num_hyperedges, seed_of(GetParam().seed)).unwrap();
    const Readback r = read_back(c);
    const std::vector<std::vector<std::int32_t>> kept = kept_baseline_partitions({c.num_nodes});
    ASSERT_EQ(kept.size(), 1u);
    const std::vector<std::int32_t>& partition = kept[0];
    ASSERT_EQ(partition.size(), c.num_nodes);

    // The kept partition is indexed by the new node numbers, as are the member lists in the
    // record, so the two can be combined without a mapping.
    EXPECT_EQ(c.baseline_connectivity_metric, connectivity(r, partition));

    std::vector<std::uint32_t> part_sizes(64, 0);
    for (const std::int32_t part : partition) {
        // The range checks are fatal because the part number indexes the 64 counters right after
        // them.
        ASSERT_GE(part, 0);
        ASSERT_LT(part, 64);
        ++part_sizes[part];
    }
    EXPECT_LE(*std::max_element(part_sizes.begin(), part_sizes.end()), c.max_part_size);

    // Better than parts dealt out at random.
    std::vector<std::int32_t> random_parts(partition.size());
    for (std::size_t v = 0; v < random_parts.size(); ++v) {
        // The product wraps at 32 bits and the shift keeps its top six, giving parts 0 to 63
        // without a random source: node 1 goes to part 39 and node 2 to part 15.
        random_parts[v] =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(v) * 2654435761u) >> 26);
    }
    EXPECT_LT(c.baseline_connectivity_metric, connectivity(r, random_parts));
}

// Seeds chosen for whether the shuffle leaves nodes out.
const InstanceCase kInstances[] = {
    {"130 hyperedges, ten nodes left out", 130, 15, true},
    {"1025 hyperedges, one node left out", 1025, 1, true},
    {"1025 hyperedges, every node kept", 1025, 7, false},
};

// Both parameterised tests run once for each row, six runs in all.
INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedInstance, ::testing::ValuesIn(kInstances),
                         devbind::driver::safe::test::kRowName);

class GenerateRun : public InstanceTest {};

TEST_F(GenerateRun, TheSameSeedGivesTheSameInstanceWhateverTheKernelThreads) {
    // One thread first, then eight: a kernel whose result depended on the order in which its
    // threads ran could differ between the two runs.
    control.set_kernel_threads(1);
    Challenge first = generate(500, seed_of(3)).unwrap();
    control.set_kernel_threads(8);
    Challenge again = generate(500, seed_of(3)).unwrap();
    Challenge other = generate(500, seed_of(4)).unwrap();

    EXPECT_EQ(read_back(first), read_back(again));
    // The node count and the metric are not part of Readback, so they need their own comparisons.
    EXPECT_EQ(first.num_nodes, again.num_nodes);
    EXPECT_EQ(first.baseline_connectivity_metric, again.baseline_connectivity_metric);
    // Guards the equalities above: they would also hold if the seed had no effect.
    EXPECT_NE(read_back(first).hyperedge_nodes, read_back(other).hyperedge_nodes);
}

TEST_F(GenerateRun, TwoGenerationsAtOnceOnTwoStreamsGiveTheInstancesOfOneAfterTheOther) {
    // Holds host copies only, so a result outlives the Challenge it came from, whose buffers go
    // when generate_on returns.
    struct Generated {
        Readback buffers;
        std::uint32_t num_nodes = 0;
        std::uint32_t baseline = 0;
    };
    const auto generate_on = [&](const CountedRef<CudaStream>& on, std::uint8_t seed) {
        Challenge c =
            generate_instance(seed_of(seed), Track{700}, module.clone(), on.clone()).unwrap();
        // Reads through the stream that made the buffers. The fixture's read would use its own
        // stream from both threads.
        const auto on_stream = [&](const auto& buffer) {
            return devbind::driver::safe::memcpy_dtov(*on, buffer).unwrap();
        };
        const Readback buffers = {on_stream(c.d_hyperedge_sizes), on_stream(c.d_hyperedge_offsets),
                                  on_stream(c.d_hyperedge_nodes), on_stream(c.d_node_degrees),
                                  on_stream(c.d_node_offsets),    on_stream(c.d_node_hyperedges)};
        return Generated{buffers, c.num_nodes, c.baseline_connectivity_metric};
    };
    // The reference runs finish before any thread starts, so they show each seed's instance
    // without interleaving.
    const Generated first_alone = generate_on(stream, 5);
    const Generated second_alone = generate_on(stream, 6);

    control.set_kernel_threads(4);
    CountedRef<CudaStream> stream_a = context->new_stream().unwrap();
    CountedRef<CudaStream> stream_b = context->new_stream().unwrap();
    // Each thread writes one of these and nothing else reads them until both joins, so no lock is
    // needed.
    Generated first_together, second_together;
    std::thread a([&] { first_together = generate_on(stream_a, 5); });
    std::thread b([&] { second_together = generate_on(stream_b, 6); });
    a.join();
    b.join();

    // The pairs hold pointers, which spares copying the lists into the initializer list.
    for (const auto& [alone, together] :
         {std::pair{&first_alone, &first_together}, std::pair{&second_alone, &second_together}}) {
        EXPECT_EQ(alone->buffers, together->buffers);
        EXPECT_EQ(alone->num_nodes, together->num_nodes);
        EXPECT_EQ(alone->baseline, together->baseline);
    }
    EXPECT_NE(first_alone.buffers, second_alone.buffers);
}

TEST_F(GenerateRun, KernelsRunInOrderWithTheirLaunchShapes) {
    // Drops the calls made while the fixture set up, so that the lists below start at the first
    // call of the generation.
    clear_trace();
    Challenge c = generate(1025).unwrap();
    // 1025 items in blocks of 1024 threads need two blocks, one item more than a single block can
    // hold; the +0 is the shared memory.
    const std::string per_item = " 2x1024+0";
    // finalize_hyperedges appears twice: once on the generated numbering, which the partitioning
    // needs, and once after the shuffle on the new one. The bipartition runs five levels with 2,
    // 4, 8, 16 and 32 blocks, ending at 64 parts.
    EXPECT_EQ(launches(), (std::vector<std::string>{
                              "generate_node_weights" + per_item,
                              "generate_hyperedge_sizes" + per_item,
                              "finalize_hyperedge_sizes 1x1+0",
                              "generate_hyperedges" + per_item,
                              "finalize_hyperedges" + per_item,
                              "initialize_partitioning" + per_item,
                              "greedy_bipartition 2x1024+400",
                              "greedy_bipartition 4x1024+400",
                              "greedy_bipartition 8x1024+400",
                              "greedy_bipartition 16x1024+400",
                              "greedy_bipartition 32x1024+400",
                              "finalize_bipartition 1x1024+0",
                              "shuffle_nodes" + per_item,
                              "finalize_shuffle" + per_item,
                              "finalize_hyperedges" + per_item,
                              "calc_connectivity_metric" + per_item,
                          }));
    // One wait for each of the sixteen launches above.
    EXPECT_EQ(count_calls("cuStreamSynchronize"), 16u);
}

TEST_F(GenerateRun, BuffersAreMadeAtTheirLengthsAndTheRestIsReleasedNewestFirst) {
    const std::uint64_t n = 65;
    clear_trace();
    Challenge c = generate(static_cast<std::uint32_t>(n)).unwrap();
    const std::uint64_t t = c.total_connections;
    const std::uint64_t nodes = c.num_nodes;

    // Seed, sizes, offsets, weights, the connection count and the parameters come first. The
    // buffers of 4 * t bytes can follow only once that count has been read back.
    std::vector<std::uint64_t> expected = {32,    4 * n, 4 * (n + 1), 4 * n,       4,     80,
                                           4 * t, 4 * n, 4 * t,       4 * (n + 1), 4 * n, 4 * n};
    for (std::uint64_t level = 1; level <= 5; ++level) {
        // 65 bits do not fit one 64-bit word, so each block needs two. Level 1 has 2 blocks and 4
        // words, 32 bytes in each bit buffer; level 5 has 64 words and 512 bytes.
        const std::uint64_t words = 2 << level; // 65 hyperedges: two words per block
        expected.insert(expected.end(), {8 * words, 8 * words, 4 * n});
    }
    // The node offsets are the one buffer sized by the kept node count, which is known only after
    // the shuffle has run.
    expected.insert(expected.end(),
                    {4 * n, 4 * n, 4 * t, 4 * n, 4 * n, 4, 4 * t, 4 * (nodes + 1), 4});
    const std::vector<MadeBuffer> made = made_buffers();
    std::vector<std::uint64_t> sizes;
    for (const MadeBuffer& buffer : made) {
        sizes.push_back(buffer.bytes);
    }
    EXPECT_EQ(sizes, expected);

    // The six buffers the Challenge still owns, written as decimal addresses to match the trace
    // arguments. An address may have been reused, so the helper exempts only the last buffer made
    // at each.
    const std::set<std::string> kept = {std::to_string(c.d_hyperedge_sizes.device_ptr()),
                                        std::to_string(c.d_hyperedge_offsets.device_ptr()),
                                        std::to_string(c.d_hyperedge_nodes.device_ptr()),
                                        std::to_string(c.d_node_degrees.device_ptr()),
                                        std::to_string(c.d_node_offsets.device_ptr()),
                                        std::to_string(c.d_node_hyperedges.device_ptr())};
    expect_released_newest_first(kept);
}

TEST_F(GenerateRun, OnAFuelCheckStreamEveryLaunchIsFollowedByTheCheck) {
    qev::module::GpuBudgetClient budget(kModule);
    ASSERT_TRUE(budget) << budget.error();
    budget.set(1'000'000);
    // Replaces the fixture's stream, which generate clones, so the whole generation runs on the
    // checked one. The trace is cleared after this to leave out the calls that made it.
    stream = context->fuel_check_stream();
    clear_trace();
    Challenge c = generate(100).unwrap();

    const std::vector<std::string> launched = launches();
    // Sixteen kernels with one check after each make 32 launches; the checks sit at the odd
    // positions.
    ASSERT_EQ(launched.size(), 32u);
    for (std::size_t i = 1; i < launched.size(); i += 2) {
        EXPECT_EQ(launched[i], "finalize_kernel 1x1+0") << "launch " << i;
    }
    EXPECT_EQ(budget.checks(), 16u);
}

} // namespace
} // namespace qev_challenges::hypergraph::test
