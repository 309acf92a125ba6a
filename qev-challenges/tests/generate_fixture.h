#pragma once
// Generation on the stand-in driver with the development module. The driver is reset before
// each test and nothing may be left alive in it after; the helpers read a Challenge back and
// name the buffers that the driver's trace shows being made and freed.
#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/tests/buffers_fixture.h"
#include "qev-challenges/src/hypergraph/generate_instance.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph::test {

using devbind::driver::safe::CountedRef;
using devbind::driver::safe::CudaContext;
using devbind::driver::safe::CudaModule;
using devbind::driver::safe::CudaStream;

using devbind::driver::safe::test::kModule;

inline Seed seed_of(std::uint8_t first) {
    Seed seed;
    for (std::size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<std::uint8_t>(first + 37 * i);
    }
    return seed;
}

// A buffer the trace shows being made: its first fill or copy names its address and size.
struct MadeBuffer {
    std::string address;
    std::uint64_t bytes;
};

class GenerateTest : public devbind::driver::safe::test::BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        context = new_context();
        module = load_module(*context, kModule);
        stream = context->default_stream();
    }
    void TearDown() override {
        stream.reset();
        module.reset();
        context.reset();
        BuffersTest::TearDown();
    }

    rt::Result<Challenge, qev::ErrorChain> generate(std::uint32_t num_hyperedges,
                                                    const Seed& seed = seed_of(1)) {
        return generate_instance(seed, Track{num_hyperedges}, module.clone(), stream.clone());
    }

    template <class T>
    std::vector<T> read(const CudaSlice<T>& buffer) const {
        return devbind::driver::safe::memcpy_dtov(*stream, buffer).unwrap();
    }

    // The buffers made since the trace was cleared, in the order they were made.
    std::vector<MadeBuffer> made_buffers() const {
        std::vector<MadeBuffer> made;
        for (const standin::TracedCall& call : control.trace()) {
            const std::string& entry = call.entry_point;
            if (entry != "cuMemsetD8Async" && entry != "cuMemcpyHtoDAsync_v2" &&
                entry != "cuMemcpyDtoDAsync_v2") {
                continue;
            }
            const std::vector<std::string> args = split(call.arguments);
            made.push_back({args.at(0), std::stoull(args.at(2))});
        }
        return made;
    }

    // Every release since the trace was cleared gave back the newest buffer still alive, leaving
    // out those at the addresses in `kept` (the last buffer made at each).
    void expect_released_newest_first(const std::set<std::string>& kept = {}) const {
        const std::vector<standin::TracedCall> trace = control.trace();
        const auto makes = [](const std::string& entry) {
            return entry == "cuMemsetD8Async" || entry == "cuMemcpyHtoDAsync_v2" ||
                   entry == "cuMemcpyDtoDAsync_v2";
        };
        std::set<std::size_t> kept_makes;
        for (const std::string& address : kept) {
            for (std::size_t i = trace.size(); i-- > 0;) {
                if (makes(trace[i].entry_point) && split(trace[i].arguments).at(0) == address) {
                    kept_makes.insert(i);
                    break;
                }
            }
        }
        std::vector<std::size_t> alive; // indices of the calls that made them
        for (std::size_t i = 0; i < trace.size(); ++i) {
            const std::vector<std::string> args = split(trace[i].arguments);
            if (makes(trace[i].entry_point)) {
                alive.push_back(i);
            } else if (trace[i].entry_point == "cuMemFreeAsync") {
                auto newest = std::find_if(alive.rbegin(), alive.rend(), [&](std::size_t made) {
                    return kept_makes.count(made) == 0;
                });
                ASSERT_NE(newest, alive.rend()) << "freed " << args.at(0) << " with none alive";
                EXPECT_EQ(args.at(0), split(trace[*newest].arguments).at(0))
                    << "freed out of order at call " << i;
                alive.erase(std::next(newest).base());
            }
        }
        EXPECT_EQ(alive.size(), kept.size()) << "buffers left alive";
    }

    // The addresses freed since the trace was cleared, in order.
    std::vector<std::string> freed_buffers() const {
        std::vector<std::string> freed;
        for (const standin::TracedCall& call : control.trace()) {
            if (call.entry_point == "cuMemFreeAsync") {
                freed.push_back(split(call.arguments).at(0));
            }
        }
        return freed;
    }

    // The kernels launched since the trace was cleared, with grid x, block x and shared bytes.
    std::vector<std::string> launches() const {
        std::vector<std::string> shown;
        for (const standin::TracedCall& call : control.trace()) {
            if (call.entry_point == "cuLaunchKernel") {
                const std::vector<std::string> args = split(call.arguments);
                shown.push_back(call.detail + " " + args.at(1) + "x" + args.at(4) + "+" +
                                args.at(7));
            }
        }
        return shown;
    }

    // Asks the driver to keep the partition that each generation from now on scores as its
    // baseline: the fourth argument of its connectivity-metric launch.
    void keep_baseline_partitions() const {
        ASSERT_TRUE(control.keep_argument("calc_connectivity_metric", 3));
    }

    // The kept baseline partitions, in the order the generations ran, each cut to its
    // instance's `num_nodes` (the shuffle sizes the buffer by the generated node count).
    std::vector<std::vector<std::int32_t>>
    kept_baseline_partitions(const std::vector<std::uint32_t>& node_counts) const {
        const std::vector<std::vector<unsigned char>> kept = control.kept_buffers();
        EXPECT_EQ(kept.size(), node_counts.size());
        std::vector<std::vector<std::int32_t>> partitions;
        for (std::size_t i = 0; i < std::min(kept.size(), node_counts.size()); ++i) {
            std::vector<std::int32_t> partition(kept[i].size() / sizeof(std::int32_t));
            std::memcpy(partition.data(), kept[i].data(), partition.size() * sizeof(std::int32_t));
            EXPECT_GE(partition.size(), node_counts[i]);
            partition.resize(std::min<std::size_t>(partition.size(), node_counts[i]));
            partitions.push_back(std::move(partition));
        }
        return partitions;
    }

    CountedRef<CudaContext> context;
    CountedRef<CudaModule> module;
    CountedRef<CudaStream> stream;
};

} // namespace qev_challenges::hypergraph::test
