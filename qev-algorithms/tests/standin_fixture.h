/*
 * Surrounds each test with a fresh driver state and gives it the means to upload data, run a
 * kernel and read the result back. Kernels and downloads use stream_, while uploads use the
 * default stream, so a test can hand over the last reference to stream_ while its input buffers
 * live on. TearDown drops the references first and only then asks the driver what is left.
 */
#pragma once
// Solver tests on the stand-in driver: a context, a stream, the development module with the
// solver's kernels, and small hypergraphs uploaded as Challenge records. At the end nothing the
// test made may be left alive in the driver.
#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/ptx.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "devbind/src/driver/safe/launch.h"
#include "platform/driver/control_client.h"
#include "qev-algorithms/tests/hypergraph_fixture.h"
#include "qev-challenges/src/hypergraph/challenge.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace tarnvel::test {

namespace safe = devbind::driver::safe;
using qev_challenges::hypergraph::Challenge;
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control) << control.error();
        // Comes before anything is made, so that the counts read in TearDown belong to this test
        // alone.
        control.reset();
        context_ = safe::CudaContext::new_(0).unwrap();
        stream_ = context_->new_stream().unwrap();
        data_stream_ = context_->default_stream();
        module_ = context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
    }

    void TearDown() override {
        // An injected failure that never fired could otherwise strike one of the releases below.
        control.clear_faults();
        module_.reset();
        stream_.reset();
        data_stream_.reset();
        context_.reset();
        // Buffers local to the test body are gone by now, as the body has returned; one kept in a
        // fixture member would still be counted.
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.allocations, 0u);
        EXPECT_EQ(live.streams, 0u);
        EXPECT_EQ(live.events, 0u);
        EXPECT_EQ(live.modules, 0u);
        EXPECT_EQ(live.contexts, 0u);
    }

    // Launches the module's kernel `name` on stream_ and waits for it.
    template <class... Args>
    void run(const char* name, safe::LaunchShape shape, Args&... args) {
        const safe::CudaFunction kernel = module_->load_function(name).unwrap();
        safe::LaunchArgs builder(*stream_, kernel);
        (builder.push_arg(args), ...);
        // A failing ASSERT leaves only run(), not the test that called it.
        ASSERT_TRUE(builder.launch(shape).is_ok());
        ASSERT_TRUE(stream_->synchronize().is_ok());
    }

    // On the default stream, so that buffers made here do not keep stream_ alive.
    safe::CudaSlice<std::int32_t> upload(const Ints& values) const {
        return safe::memcpy_stod(*data_stream_, values).unwrap();
    }

    Ints download(const safe::CudaSlice<std::int32_t>& buffer) const {
        // Needs stream_, so it cannot be used once a test has given the stream away.
        return safe::memcpy_dtov(*stream_, buffer).unwrap();
    }

    // The record generation would make for `graph`: both incidence directions with offsets.
    Challenge challenge_for(const Hypergraph& graph) const {
        // Both offset lists start with 0 and end with the total, one entry more than they have
        // rows. Hyperedges 0-1, 1-2, 3-4, 2-3 give offsets 0, 2, 4, 6, 8 and node_offsets 0, 1, 3,
        // 5, 7, 8.
        Ints sizes, offsets{0}, nodes, degrees(graph.num_nodes, 0), node_offsets{0},
            node_hyperedges;
        for (const auto& edge : graph.hyperedges) {
            sizes.push_back(static_cast<std::int32_t>(edge.size()));
            nodes.insert(nodes.end(), edge.begin(), edge.end());
            offsets.push_back(static_cast<std::int32_t>(nodes.size()));
            // Nodes must be below num_nodes, as they index `degrees`. A degree equals the length
            // of the node's row below as long as no hyperedge names a node twice.
            for (const std::int32_t v : edge)
                ++degrees[v];
        }
        for (std::uint32_t v = 0; v < graph.num_nodes; ++v) {
            for (std::size_t e = 0; e < graph.hyperedges.size(); ++e)
                if (std::count(graph.hyperedges[e].begin(), graph.hyperedges[e].end(),
                               static_cast<std::int32_t>(v)))
                    node_hyperedges.push_back(static_cast<std::int32_t>(e));
            node_offsets.push_back(static_cast<std::int32_t>(node_hyperedges.size()));
        }
        // Given by position: two of these equally typed buffers could be swapped and still
        // compile.
        return Challenge{upload(sizes),
                         upload(offsets),
                         upload(nodes),
                         upload(degrees),
                         upload(node_offsets),
                         upload(node_hyperedges),
                         {},
                         static_cast<std::uint32_t>(graph.hyperedges.size()),
                         graph.num_nodes,
                         graph.num_parts,
                         graph.max_part_size,
                         static_cast<std::uint32_t>(nodes.size()),
                         0};
    }

    standin::ControlClient control;
    safe::CountedRef<safe::CudaContext> context_;
    safe::CountedRef<safe::CudaStream> stream_;
    safe::CountedRef<safe::CudaStream> data_stream_;
    safe::CountedRef<safe::CudaModule> module_;
};

} // namespace tarnvel::test
