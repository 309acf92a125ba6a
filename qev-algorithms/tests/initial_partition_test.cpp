// The kernels of the starting partition (hyperedge_clustering, compute_node_preferences,
// execute_node_assignments), launched as the solver launches them: what they promise, on small
// hand-made hypergraphs and on a generated instance.
#include "qev-algorithms/tests/standin_fixture.h"
#include "qev-challenges/src/hypergraph/generate_instance.h"

#include <numeric>

namespace tarnvel::test {
namespace {

namespace hypergraph = qev_challenges::hypergraph;

constexpr safe::LaunchShape one_thread = {1, 1, 1, 1, 1, 1, 0};

safe::LaunchShape per_item(std::uint32_t items) {
    return {(items + 255) / 256, 1, 1, 256, 1, 1, 0};
}

// Every node in a part below num_parts, every part from 1 to max_part_size nodes, and
// part_sizes as the partition counts them.
void expect_valid(const Ints& partition, const Ints& part_sizes, std::uint32_t num_parts,
                  std::uint32_t max_part_size) {
    Ints counted(num_parts, 0);
    for (const std::int32_t part : partition) {
        ASSERT_GE(part, 0);
        ASSERT_LT(part, static_cast<std::int32_t>(num_parts));
        ++counted[part];
    }
    EXPECT_EQ(part_sizes, counted);
    for (const std::int32_t size : counted) {
        EXPECT_GE(size, 1);
        EXPECT_LE(size, static_cast<std::int32_t>(max_part_size));
    }
}

class InitialPartition : public StandinTest {
protected:
    struct Preferences {
        Ints nodes, parts, priorities;
    };

    Preferences preferences(const Challenge& challenge, std::int32_t cluster_size) {
        safe::CudaSlice<std::int32_t> clusters = upload(Ints(challenge.num_hyperedges, -7));
        std::int32_t num_hyperedges = static_cast<std::int32_t>(challenge.num_hyperedges);
        run("hyperedge_clustering", per_item(challenge.num_hyperedges), num_hyperedges,
            cluster_size, challenge.d_hyperedge_nodes, challenge.d_hyperedge_offsets, clusters);
        // Outputs start as garbage, as fresh device memory would.
        const Ints garbage(challenge.num_nodes, -7);
        safe::CudaSlice<std::int32_t> nodes = upload(garbage), parts = upload(garbage),
                                      aux = upload(garbage), priorities = upload(garbage);
        std::int32_t num_nodes = static_cast<std::int32_t>(challenge.num_nodes);
        std::int32_t num_parts = static_cast<std::int32_t>(challenge.num_parts);
        run("compute_node_preferences", per_item(challenge.num_nodes), num_nodes, num_parts,
            cluster_size, challenge.d_node_hyperedges, challenge.d_node_offsets, clusters,
            challenge.d_hyperedge_offsets, nodes, parts, aux, priorities);
        return {download(nodes), download(parts), download(priorities)};
    }

    // The host's part: entries by priority, highest first, equal ones in node order; then the
    // assignment.
    std::pair<Ints, Ints> assign(const Challenge& challenge, const Preferences& preferred) {
        std::vector<std::size_t> order(preferred.nodes.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return preferred.priorities[a] > preferred.priorities[b];
        });
        Ints sorted_nodes, sorted_parts;
        for (const std::size_t i : order) {
            sorted_nodes.push_back(preferred.nodes[i]);
            sorted_parts.push_back(preferred.parts[i]);
        }
        return assign(sorted_nodes, sorted_parts, challenge.num_parts, challenge.max_part_size);
    }

    std::pair<Ints, Ints> assign(const Ints& sorted_nodes, const Ints& sorted_parts,
                                 std::uint32_t parts_count, std::uint32_t max_part_size) {
        std::int32_t num_nodes = static_cast<std::int32_t>(sorted_nodes.size());
        std::int32_t num_parts = static_cast<std::int32_t>(parts_count);
        std::int32_t limit = static_cast<std::int32_t>(max_part_size);
        const safe::CudaSlice<std::int32_t> nodes = upload(sorted_nodes),
                                            parts = upload(sorted_parts);
        safe::CudaSlice<std::int32_t> partition = upload(Ints(sorted_nodes.size(), -7)),
                                      part_sizes = upload(Ints(parts_count, -7));
        run("execute_node_assignments", one_thread, num_nodes, num_parts, limit, nodes, parts,
            partition, part_sizes);
        return {download(partition), download(part_sizes)};
    }

    hypergraph::Challenge generated(std::uint8_t seed_byte, std::uint32_t num_hyperedges) const {
        hypergraph::Seed seed{};
        seed[0] = seed_byte;
        auto made = hypergraph::generate_instance(
            seed, hypergraph::Track{num_hyperedges},
            context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap(),
            context_->default_stream());
        EXPECT_TRUE(made.is_ok()) << made.err()->describe();
        return std::move(*made.ok());
    }

    // Sum over hyperedges of (parts touched - 1), from the instance's own lists.
    std::uint64_t metric(const Challenge& challenge, const Ints& partition) const {
        const Ints offsets = download(challenge.d_hyperedge_offsets);
        const Ints nodes = download(challenge.d_hyperedge_nodes);
        Hyperedges hyperedges;
        for (std::size_t e = 0; e + 1 < offsets.size(); ++e)
            hyperedges.emplace_back(nodes.begin() + offsets[e], nodes.begin() + offsets[e + 1]);
        return connectivity(hyperedges,
                            std::vector<std::uint32_t>(partition.begin(), partition.end()));
    }
};

// A ring of `nodes` nodes numbered out of order, in parts of two.
Hypergraph ring_in_pairs(std::int32_t nodes) {
    const auto node = [&](std::int32_t i) { return (i * 3) % nodes; };
    Hyperedges hyperedges;
    for (std::int32_t i = 0; i < nodes; ++i)
        hyperedges.push_back({node(i), node((i + 1) % nodes)});
    const std::uint32_t count = static_cast<std::uint32_t>(nodes);
    return {hyperedges, count, count / 2, 2};
}

TEST_F(InitialPartition, PreferencesNameEveryNodeOnceWithAPartAndItsDegree) {
    struct Case {
        const char* name;
        Hypergraph graph;
        std::uint64_t most_metric; // of the preferred parts
    };
    const Case cases[] = {
        // Two groups of four held together, one hyperedge across.
        {"two_groups",
         {{{0, 1}, {1, 2, 3}, {0, 3}, {4, 5}, {5, 6, 7}, {4, 7}, {3, 4}}, 8, 2, 4},
         1},
        // A star and a node in no hyperedge, which still gets a part; parts of three leave two
        // leaves away from the centre.
        {"star_and_isolated_node", {{{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 6, 2, 3}, 2},
        // As many nodes as parts: one a part.
        {"one_node_a_part", {{{0, 1}, {1, 2}}, 3, 3, 1}, 2},
        // 70 parts: each hyperedge's set of parts takes two 64-bit words. Arcs of two cut 70
        // ring edges; with no room to spare, one more is allowed.
        {"more_parts_than_one_word", ring_in_pairs(140), 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Challenge challenge = challenge_for(c.graph);
        const Preferences preferred = preferences(challenge, 2);
        Ints all(c.graph.num_nodes);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(preferred.nodes, all);
        Ints degrees(c.graph.num_nodes, 0);
        for (const auto& edge : c.graph.hyperedges)
            for (const std::int32_t v : edge)
                ++degrees[v];
        EXPECT_EQ(preferred.priorities, degrees);
        Ints sizes(c.graph.num_parts, 0);
        for (const std::int32_t part : preferred.parts) {
            ASSERT_GE(part, 0);
            ASSERT_LT(part, static_cast<std::int32_t>(c.graph.num_parts));
            ++sizes[part];
        }
        for (const std::int32_t size : sizes)
            EXPECT_LE(size, static_cast<std::int32_t>(c.graph.max_part_size));
        EXPECT_LE(
            connectivity(c.graph.hyperedges, std::vector<std::uint32_t>(preferred.parts.begin(),
                                                                        preferred.parts.end())),
            c.most_metric);
    }
}

TEST_F(InitialPartition, AssignmentKeepsWhatFitsAndHoldsEveryPartWithinTheLimit) {
    struct Case {
        const char* name;
        Ints sorted_nodes, sorted_parts;
        std::uint32_t num_parts, max_part_size;
        Ints kept; // nodes that must end in the part their entry names
    };
    const Case cases[] = {
        {"preferences_that_fit", {0, 1, 2, 3, 4, 5}, {1, 0, 1, 0, 2, 2}, 3, 2, {0, 1, 2, 3, 4, 5}},
        // The whole margin: parts fill up to the limit, not only to an even share.
        {"up_to_the_limit", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 1, 1}, 2, 4, {0, 1, 2, 3, 4, 5}},
        // Entries past the limit go elsewhere; the earlier ones keep their part.
        {"crowded_part", {5, 4, 3, 2, 1, 0}, Ints(6, 1), 2, 4, {5, 4, 3, 2}},
        // Part 2, named by nobody, gets the last node of the first largest part.
        {"unnamed_part", {0, 1, 2, 3}, {0, 0, 1, 1}, 3, 4, {0, 2, 3}},
        // A part index out of range, a node listed twice, a node listed nowhere.
        {"bad_entries", {0, 0, 1, 9}, {9, 1, 0, 1}, 2, 2, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [partition, part_sizes] =
            assign(c.sorted_nodes, c.sorted_parts, c.num_parts, c.max_part_size);
        ASSERT_EQ(partition.size(), c.sorted_nodes.size());
        expect_valid(partition, part_sizes, c.num_parts, c.max_part_size);
        for (const std::int32_t v : c.kept) {
            const auto entry = std::find(c.sorted_nodes.begin(), c.sorted_nodes.end(), v);
            EXPECT_EQ(partition[v], c.sorted_parts[entry - c.sorted_nodes.begin()]) << "node " << v;
        }
    }
}

// Generated with 5,000 hyperedges: the size from which the solver takes its cluster size from
// its table.
TEST_F(InitialPartition, StartsBelowTheBaselineOnAGeneratedInstance) {
    const Challenge challenge = generated(7, 5000);
    const auto [partition, part_sizes] = assign(challenge, preferences(challenge, 2));
    expect_valid(partition, part_sizes, challenge.num_parts, challenge.max_part_size);
    EXPECT_LT(metric(challenge, partition), challenge.baseline_connectivity_metric);
}

TEST_F(InitialPartition, TheSamePreferencesForOneAndManyKernelThreads) {
    const Challenge challenge = generated(8, 3000);
    std::vector<Ints> parts;
    for (const unsigned threads : {1u, 8u}) {
        control.set_kernel_threads(threads);
        parts.push_back(preferences(challenge, 2).parts);
    }
    control.set_kernel_threads(0);
    EXPECT_EQ(parts[0], parts[1]);
}

} // namespace
} // namespace tarnvel::test
