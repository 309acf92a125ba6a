#pragma once
// Evaluations on the stand-in driver with the development module: a Challenge built from host
// arrays, and the evaluation called the way the host calls it, with references handed over.
#include "devbind/tests/buffers_fixture.h"
#include "qev-challenges/src/hypergraph/evaluate_connectivity_metric.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph::evaluate_test {

using namespace devbind::driver::safe;
using namespace devbind::driver::safe::test;
using Metric = rt::Result<std::uint32_t, qev::ErrorChain>;

// A hypergraph in its two incidence forms' first half: every hyperedge's run of nodes.
struct Hypergraph {
    std::uint32_t num_nodes;
    std::vector<std::int32_t> hyperedge_offsets; // one more than there are hyperedges
    std::vector<std::int32_t> hyperedge_nodes;
};

// Five nodes, six hyperedges, the last one empty:
//   e0 = {0, 1, 2}, e1 = {2, 3}, e2 = {3, 4}, e3 = {0, 4}, e4 = {1}, e5 = {}.
inline Hypergraph five_nodes() {
    return {5, {0, 3, 5, 7, 9, 10, 10}, {0, 1, 2, 2, 3, 3, 4, 0, 4, 1}};
}

class EvaluateTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        stream = context->default_stream();
    }
    void TearDown() override {
        stream.reset();
        ModuleTest::TearDown();
    }

    template <class T>
    CudaSlice<T> upload(const std::vector<T>& host) const {
        return memcpy_stod(*stream, host).unwrap();
    }

    // The Challenge of `graph` with its node lists derived from the hyperedge lists. Fields the
    // evaluation does not read are filled consistently all the same.
    Challenge make_challenge(const Hypergraph& graph, std::uint32_t num_parts,
                             std::uint32_t max_part_size) const {
        const std::uint32_t num_hyperedges =
            static_cast<std::uint32_t>(graph.hyperedge_offsets.size() - 1);
        std::vector<std::int32_t> sizes, degrees(graph.num_nodes, 0);
        for (std::uint32_t e = 0; e < num_hyperedges; ++e) {
            sizes.push_back(graph.hyperedge_offsets[e + 1] - graph.hyperedge_offsets[e]);
        }
        for (const std::int32_t node : graph.hyperedge_nodes) {
            ++degrees[node];
        }
        std::vector<std::int32_t> node_offsets{0};
        for (const std::int32_t degree : degrees) {
            node_offsets.push_back(node_offsets.back() + degree);
        }
        std::vector<std::int32_t> node_hyperedges(graph.hyperedge_nodes.size());
        std::vector<std::int32_t> filled(node_offsets.begin(), node_offsets.end() - 1);
        for (std::uint32_t e = 0; e < num_hyperedges; ++e) {
            for (std::int32_t i = graph.hyperedge_offsets[e]; i < graph.hyperedge_offsets[e + 1];
                 ++i) {
                node_hyperedges[filled[graph.hyperedge_nodes[i]]++] = static_cast<std::int32_t>(e);
            }
        }
        // A device buffer cannot be empty here; a hypergraph without connections keeps one
        // unread word in its lists.
        if (graph.hyperedge_nodes.empty()) {
            node_hyperedges.push_back(0);
        }
        std::vector<std::int32_t> hyperedge_nodes = graph.hyperedge_nodes;
        if (hyperedge_nodes.empty()) {
            hyperedge_nodes.push_back(0);
        }
        if (sizes.empty()) {
            sizes.push_back(0);
        }
        Challenge challenge{upload(sizes),
                            upload(graph.hyperedge_offsets),
                            upload(hyperedge_nodes),
                            upload(degrees),
                            upload(node_offsets),
                            upload(node_hyperedges),
                            Seed{},
                            num_hyperedges,
                            graph.num_nodes,
                            num_parts,
                            max_part_size,
                            static_cast<std::uint32_t>(graph.hyperedge_nodes.size()),
                            0};
        stream->synchronize().unwrap();
        return challenge;
    }

    // The evaluation with a second reference to the fixture's module and to `on` handed over.
    Metric evaluate(const Challenge& challenge, const std::vector<std::uint32_t>& partition,
                    const CountedRef<CudaStream>* on = nullptr) const {
        const Solution solution{PartitionVector(partition)};
        return evaluate_connectivity_metric(challenge, solution, module.clone(),
                                            (on != nullptr ? *on : stream).clone());
    }

    // The messages of a failed evaluation, outermost first.
    static std::vector<std::string> messages(const Metric& metric) {
        if (metric.is_ok()) {
            return {"succeeded with " + std::to_string(*metric.ok())};
        }
        const auto views = metric.err()->messages();
        return {views.begin(), views.end()};
    }

    static std::uint64_t strong_count(const auto& reference) {
        return reference.block()->strong.load();
    }

public:
    // The arguments of a traced call, as written out.
    static std::vector<std::string> arguments(const standin::TracedCall& call) {
        return split(call.arguments);
    }

    CountedRef<CudaStream> stream;
};

} // namespace qev_challenges::hypergraph::evaluate_test
