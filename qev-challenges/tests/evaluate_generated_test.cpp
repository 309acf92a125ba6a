// The evaluation of generated instances against a recount on the host from the instance's own
// hyperedge lists.
#include "qev-challenges/src/hypergraph/generate_instance.h"
#include "qev-challenges/tests/evaluate_fixture.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace qev_challenges::hypergraph::evaluate_test {
namespace {

// Every hyperedge adds the number of distinct parts among its nodes, less one.
std::uint32_t recount(const std::vector<std::int32_t>& offsets,
                      const std::vector<std::int32_t>& nodes,
                      const std::vector<std::uint32_t>& partition) {
    std::uint32_t metric = 0;
    for (std::size_t e = 0; e + 1 < offsets.size(); ++e) {
        std::vector<std::uint32_t> parts;
        for (std::int32_t i = offsets[e]; i < offsets[e + 1]; ++i) {
            parts.push_back(partition.at(static_cast<std::size_t>(nodes.at(i))));
        }
        std::sort(parts.begin(), parts.end());
        const auto distinct = std::unique(parts.begin(), parts.end()) - parts.begin();
        metric += distinct == 0 ? 0 : static_cast<std::uint32_t>(distinct - 1);
    }
    return metric;
}

TEST_F(EvaluateTest, GeneratedInstancesScoreAsTheirRecount) {
    for (const std::uint32_t num_hyperedges : {1000u, 5000u}) {
        Seed seed{};
        seed[0] = static_cast<std::uint8_t>(num_hyperedges);
        auto generated =
            generate_instance(seed, Track{num_hyperedges}, module.clone(), stream.clone());
        ASSERT_TRUE(generated.is_ok()) << generated.err()->describe();
        const Challenge& challenge = *generated.ok();
        const auto offsets = memcpy_dtov(*stream, challenge.d_hyperedge_offsets).unwrap();
        const auto nodes = memcpy_dtov(*stream, challenge.d_hyperedge_nodes).unwrap();

        // Balanced partitions: every part gets num_nodes / 64 or one more nodes, at random.
        std::mt19937 random(num_hyperedges);
        std::vector<std::uint32_t> partition(challenge.num_nodes);
        for (std::uint32_t node = 0; node < challenge.num_nodes; ++node) {
            partition[node] = node % challenge.num_parts;
        }
        for (int round = 0; round < 3; ++round) {
            std::shuffle(partition.begin(), partition.end(), random);
            const Metric metric = evaluate(challenge, partition);
            ASSERT_TRUE(metric.is_ok()) << metric.err()->describe();
            EXPECT_EQ(*metric.ok(), recount(offsets, nodes, partition))
                << num_hyperedges << " hyperedges, round " << round;
        }
        // And every node in one part is refused, with the instance's own bound.
        EXPECT_EQ(messages(evaluate(challenge, std::vector<std::uint32_t>(challenge.num_nodes, 0))),
                  std::vector<std::string>{"Each part must have at least 1 and at most " +
                                           std::to_string(challenge.max_part_size) + " nodes"});
    }
}

} // namespace
} // namespace qev_challenges::hypergraph::evaluate_test
