// Every kernel lookup, buffer and launch of a generation and of the evaluation of the generated
// instance, as the driver's trace shows them, against the host's side of each: names in order,
// buffer lengths, shapes, shared memory and argument bytes, the float constants by bit pattern.
#include "platform/driver/launch_records.h"
#include "qev-challenges/src/hypergraph/evaluate_connectivity_metric.h"
#include "qev-challenges/tests/generate_fixture.h"

namespace qev_challenges::hypergraph::test {
namespace {

using standin::buffer;
using standin::ExpectedBuffer;
using standin::ExpectedLaunch;
using standin::f32_bits;
using standin::LaunchRecords;
using standin::made;
using standin::u32;

// Above the hyperedge size cap of 1954, and a seed whose shuffle leaves enough nodes out for
// the final node count to need one block fewer than the hyperedges (2050 of them: 3 blocks).
constexpr std::uint32_t kHyperedges = 2050;
// Goes into the first byte of the seed only. A changed value gives another instance, so the check
// on `c.num_nodes` in the test has to hold again.
constexpr std::uint8_t kSeedByte = 7;

// The order here is that of the lookups, not of the launches: `generate_hyperedge_sizes` is looked
// up first though `generate_node_weights` is launched first. A kernel launched several times
// within a generation appears once, such as `finalize_hyperedges` (two launches) and
// `greedy_bipartition` (five). `calc_connectivity_metric` appears twice because the generation and
// the evaluation look it up separately.
const std::vector<std::string> kLookups = {
    "generate_hyperedge_sizes", "finalize_hyperedge_sizes", "generate_node_weights",
    "generate_hyperedges", "finalize_hyperedges", "initialize_partitioning", "greedy_bipartition",
    "finalize_bipartition", "shuffle_nodes", "finalize_shuffle", "calc_connectivity_metric",
    // the evaluation
    "validate_partition", "calc_connectivity_metric", "count_nodes_in_part"};

// The buffers in the order generation, then the evaluation, make them, with their lengths: n
// hyperedges and generated nodes, m nodes kept, t connections.
std::vector<ExpectedBuffer> expected_buffers(std::uint64_t n, std::uint64_t m, std::uint64_t t) {
    // The two offset buffers have one element more than the items they index, so that the end of
    // the last item can be read like the start of a next one. The raw buffers are sized by n
    // because no node has been left out yet.
    std::vector<ExpectedBuffer> buffers = {
        made<std::uint8_t>("d_seed", 32),
        made<std::int32_t>("d_hyperedge_sizes", n),
        made<std::int32_t>("d_hyperedge_offsets", n + 1),
        made<float>("d_node_weights", n),
        made<std::uint32_t>("d_total_connections", 1),
        made<float>("d_hyperedge_params", 20),
        made<std::int32_t>("d_raw_hyperedge_nodes", t),
        made<std::int32_t>("d_raw_node_degrees", n),
        made<std::int32_t>("d_raw_node_hyperedges", t),
        made<std::int32_t>("d_raw_node_offsets", n + 1),
        made<std::int32_t>("d_baseline_partition", n),
        made<std::int32_t>("d_partition_aux", n),
    };
    // Each level's bit sets hold one bit per hyperedge for each of the level's 2^level blocks.
    const std::uint64_t words_per_block = (n + 63) / 64;
    // For 2050 hyperedges a block needs (2050 + 63) / 64 = 33 words, so the bit sets grow from 66
    // words at level 1 to 1056 at level 5. The snapshot stays at n. The three names recur at each
    // level, which makes 15 entries that only their position and length tell apart.
    for (int level = 1; level <= 5; ++level) {
        buffers.push_back(made<std::uint64_t>("d_part_edge_bits_a", words_per_block << level));
        buffers.push_back(made<std::uint64_t>("d_part_edge_bits_b", words_per_block << level));
        buffers.push_back(made<std::int32_t>("d_partition_snapshot", n));
    }
    // The shuffle's per-node buffers cover every generated node, though fewer are kept; only the
    // node offsets count the kept nodes.
    const std::vector<ExpectedBuffer> shuffled = {
        made<float>("d_shuffled_node_weights", n),
        made<std::int32_t>("d_shuffled_partition", n),
        made<std::int32_t>("d_hyperedge_nodes", t),
        made<std::uint32_t>("d_shuffle_aux", n),
        made<std::int32_t>("d_node_degrees", n),
        made<std::uint32_t>("d_dropped_node_count", 1),
        made<std::int32_t>("d_node_hyperedges", t),
        made<std::int32_t>("d_node_offsets", m + 1),
        made<std::uint32_t>("d_connectivity_metric", 1),
    };
    // The solution covers the m kept nodes, unlike the baseline, whose shuffled partition still
    // has n elements. The 64 counters are one for each part.
    const std::vector<ExpectedBuffer> evaluation = {
        made<std::uint32_t>("d_solution_partition", m),
        made<std::uint32_t>("d_validation_flag", 1),
        made<std::uint32_t>("d_nodes_in_part", 64),
        made<std::uint32_t>("d_evaluated_metric", 1),
    };
    // The list is compared in order, so the shuffle's buffers have to be added before those of the
    // evaluation, and both after the ones of the five levels.
    buffers.insert(buffers.end(), shuffled.begin(), shuffled.end());
    buffers.insert(buffers.end(), evaluation.begin(), evaluation.end());
    return buffers;
}

// n hyperedges and generated nodes, m nodes kept, t connections.
std::vector<ExpectedLaunch> expected_launches(std::uint32_t n, std::uint32_t m, std::uint32_t t) {
    // Blocks of 1024 threads, rounded up so that the last items get a block too: for n = 2050,
    // (2050 + 1023) >> 10 = 3.
    const standin::Dims per_item = {(n + 1023) >> 10, 1, 1};
    const standin::Dims threads = {1024, 1, 1};
    const standin::Dims one = {1, 1, 1};
    // Each entry gives the kernel, grid, block, shared bytes and arguments, in the order of the
    // launches. Float constants are held to their bits, so a constant that differs only in its
    // last place still fails. With n = 2050 the size limit passed to `generate_hyperedge_sizes` is
    // min(2050, 1954) = 1954. The hyperedge and node counts are both n here, hence the repeated
    // `u32(n)`.
    std::vector<ExpectedLaunch> launches = {
        {"generate_node_weights",
         per_item,
         threads,
         0,
         {buffer("d_seed"), u32(n), f32_bits(0x3F800000), f32_bits(0x459B3000),
          f32_bits(0xBFA4A8C2), buffer("d_node_weights")}},
        {"generate_hyperedge_sizes",
         per_item,
         threads,
         0,
         {buffer("d_seed"), u32(n), u32(2), u32(std::min(n, 1954u)), f32_bits(0xBFC7C84C),
          buffer("d_hyperedge_sizes")}},
        {"finalize_hyperedge_sizes",
         one,
         one,
         0,
         {u32(n), buffer("d_hyperedge_sizes"), buffer("d_hyperedge_offsets"),
          buffer("d_total_connections")}},
        {"generate_hyperedges",
         per_item,
         threads,
         0,
         {buffer("d_seed"), u32(n), u32(n), u32(t), buffer("d_hyperedge_sizes"),
          buffer("d_hyperedge_offsets"), buffer("d_node_weights"), buffer("d_hyperedge_params"),
          buffer("d_raw_hyperedge_nodes"), buffer("d_raw_node_degrees")}},
        {"finalize_hyperedges",
         per_item,
         threads,
         0,
         {u32(n), u32(n), buffer("d_hyperedge_sizes"), buffer("d_hyperedge_offsets"),
          buffer("d_raw_hyperedge_nodes"), buffer("d_raw_node_degrees"),
          buffer("d_raw_node_hyperedges"), buffer("d_raw_node_offsets")}},
        {"initialize_partitioning",
         per_item,
         threads,
         0,
         {u32(n), buffer("d_raw_node_degrees"), buffer("d_baseline_partition"),
          buffer("d_partition_aux")}},
    };
    // The grid doubles with the level, from 2 blocks to 32, in step with the bit sets, which
    // `expected_buffers` shifts by the same level. A launch therefore finds `words_per_block`
    // words for each of its blocks. The level must be the first argument, and these are the only
    // launches with shared memory.
    for (std::uint32_t level = 1; level <= 5; ++level) {
        launches.push_back(
            {"greedy_bipartition",
             {1u << level, 1, 1},
             threads,
             400,
             {u32(level), u32(n), u32(n), buffer("d_raw_node_hyperedges"),
              buffer("d_raw_node_offsets"), buffer("d_partition_aux"), buffer("d_raw_node_degrees"),
              buffer("d_partition_snapshot"), buffer("d_baseline_partition"),
              buffer("d_part_edge_bits_a"), buffer("d_part_edge_bits_b")}});
    }
    // `finalize_hyperedges` runs a second time here, on the shuffled buffers, with m as its node
    // count and n as its hyperedge count. Only this launch can show the two counts exchanged,
    // since the first one passes n for both. Its grid still comes from n.
    const std::vector<ExpectedLaunch> rest = {
        {"finalize_bipartition",
         one,
         threads,
         0,
         {u32(n), u32(64), buffer("d_baseline_partition")}},
        {"shuffle_nodes",
         per_item,
         threads,
         0,
         {buffer("d_seed"), u32(n), buffer("d_baseline_partition"), buffer("d_hyperedge_sizes"),
          buffer("d_hyperedge_offsets"), buffer("d_raw_hyperedge_nodes"),
          buffer("d_raw_node_degrees"), buffer("d_raw_node_hyperedges"),
          buffer("d_raw_node_offsets"), buffer("d_node_weights"), buffer("d_partition_aux"),
          buffer("d_shuffled_node_weights"), buffer("d_shuffled_partition"),
          buffer("d_hyperedge_nodes"), buffer("d_shuffle_aux"), buffer("d_node_degrees"),
          buffer("d_dropped_node_count")}},
        {"finalize_shuffle",
         per_item,
         threads,
         0,
         {buffer("d_seed"), u32(n), buffer("d_hyperedge_sizes"), buffer("d_hyperedge_offsets"),
          buffer("d_hyperedge_nodes")}},
        {"finalize_hyperedges",
         per_item,
         threads,
         0,
         {u32(m), u32(n), buffer("d_hyperedge_sizes"), buffer("d_hyperedge_offsets"),
          buffer("d_hyperedge_nodes"), buffer("d_node_degrees"), buffer("d_node_hyperedges"),
          buffer("d_node_offsets")}},
        {"calc_connectivity_metric",
         per_item,
         threads,
         0,
         {u32(n), buffer("d_hyperedge_offsets"), buffer("d_hyperedge_nodes"),
          buffer("d_shuffled_partition"), buffer("d_connectivity_metric")}},
        // The evaluation: one grid for all three, from the hyperedge count.
        {"validate_partition",
         per_item,
         threads,
         0,
         {u32(m), u32(64), buffer("d_solution_partition"), buffer("d_validation_flag")}},
        {"count_nodes_in_part",
         per_item,
         threads,
         0,
         {u32(m), u32(64), buffer("d_solution_partition"), buffer("d_nodes_in_part")}},
        {"calc_connectivity_metric",
         per_item,
         threads,
         0,
         {u32(n), buffer("d_hyperedge_offsets"), buffer("d_hyperedge_nodes"),
          buffer("d_solution_partition"), buffer("d_evaluated_metric")}},
    };
    // The final kernels follow the five levels, as the comparison goes by position.
    launches.insert(launches.end(), rest.begin(), rest.end());
    return launches;
}

// Adds nothing to the fixture. The type of its own gives these tests their own suite name.
class LaunchRecordsTest : public GenerateTest {};

// Runs a generation and an evaluation on one trace, then compares lookups, buffers and launches
// with the lists above. The node and connection counts are taken from the generated instance, so
// those lists need no figures that depend on the seed.
TEST_F(LaunchRecordsTest,
       GenerationAndEvaluationMakeEveryBufferAndLaunchEveryKernelAsTheHostSpecifiesIt) {
    // Value-initialised, so the bytes after the first are zero, unlike those of `seed_of`.
    Seed seed{};
    seed[0] = kSeedByte;
    // Drops the calls that `SetUp` made, which belong to neither the generation nor the
    // evaluation.
    clear_trace();
    Challenge c = generate(kHyperedges, seed).unwrap();
    // Below 2048 nodes a grid taken from the node count would have 2 blocks against the 3 of the
    // 2050 hyperedges. Without that gap a launch sized by the wrong count would look the same as a
    // right one.
    ASSERT_LT(c.num_nodes, 2048u) << "the seed no longer leaves enough nodes out";
    std::vector<std::uint32_t> partition(c.num_nodes);
    // Dealing the nodes out in turn keeps the parts within one node of each other, so fewer than
    // 2048 nodes put at most 32 in a part.
    for (std::uint32_t v = 0; v < c.num_nodes; ++v)
        partition[v] = v % 64;
    const Solution solution{PartitionVector(partition)};
    // Asserted, because the lists below expect the launches of an evaluation that ran to its end.
    ASSERT_TRUE(evaluate_connectivity_metric(c, solution, module.clone(), stream.clone()).is_ok());

    LaunchRecords records(control.trace());
    EXPECT_EQ(records.lookups(), kLookups);
    const std::vector<ExpectedBuffer> buffers =
        expected_buffers(kHyperedges, c.num_nodes, c.total_connections);
    // The names must be given before the launches are compared, since the expected arguments refer
    // to buffers by name and not by address.
    records.name_buffers(buffers);
    EXPECT_EQ(records.buffers_as(buffers), LaunchRecords::show(buffers));
    const std::vector<ExpectedLaunch> expected =
        expected_launches(kHyperedges, c.num_nodes, c.total_connections);
    EXPECT_EQ(records.launches_as(expected), LaunchRecords::show(expected));
}

} // namespace
} // namespace qev_challenges::hypergraph::test
