// Several threads calling entry_point at once, on the stand-in driver with the development
// module: the counters move as they do for the same calls one after another.
#include "platform/host/tests/hosted_instances.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace qev::host::testing {
namespace {

constexpr std::uint32_t kHyperedges = 300;

struct Counters {
    std::int64_t fuel_remaining;
    std::uint64_t signature;
    std::int64_t current_memory;
    std::uint64_t total_memory;
};

Counters read_counters(const Plugin& plugin) {
    return {static_cast<std::int64_t>(plugin.counter("__fuel_remaining")),
            plugin.counter("__runtime_signature"),
            static_cast<std::int64_t>(plugin.counter("__curr_memory_usage")),
            plugin.counter("__total_memory_usage")};
}

// What a run of calls charged and folded: the signature is an exclusive-or of what each call
// folded, so the order of the calls does not change it.
struct Charged {
    std::int64_t fuel;
    std::uint64_t signature;
    std::int64_t memory_kept;
    std::uint64_t memory_allocated;

    bool operator==(const Charged&) const = default;
};

void PrintTo(const Charged& c, std::ostream* out) {
    *out << "fuel " << c.fuel << ", signature " << c.signature << ", memory kept " << c.memory_kept
         << ", allocated " << c.memory_allocated;
}

Charged charged_between(const Counters& before, const Counters& after) {
    return {before.fuel_remaining - after.fuel_remaining, before.signature ^ after.signature,
            after.current_memory - before.current_memory, after.total_memory - before.total_memory};
}

class ConcurrentCalls : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrentCalls, ChargeAndSolveAsTheSameCallsOneAfterAnother) {
    const bool shared = GetParam();
    const HostedInstances host(4, kHyperedges);
    const auto stream_of = [&](std::size_t i) -> const auto& {
        return shared ? host.shared_stream() : host.own_stream(i);
    };
    // The first call fills the binding's once-loaded tables.
    ASSERT_TRUE(host.solve(0, stream_of(0)));

    const Counters start = read_counters(host.plugin());
    std::vector<std::optional<std::vector<std::uint32_t>>> one_after_another;
    for (std::size_t i = 0; i < host.size(); ++i)
        one_after_another.push_back(host.solve(i, stream_of(i)));
    const Counters middle = read_counters(host.plugin());
    const auto at_once = host.solve_all_at_once(shared);
    const Counters end = read_counters(host.plugin());

    for (std::size_t i = 0; i < host.size(); ++i) {
        ASSERT_TRUE(one_after_another[i]) << "instance " << i;
        EXPECT_EQ(at_once[i], one_after_another[i]) << "instance " << i;
    }
    const Charged sequential = charged_between(start, middle);
    EXPECT_GT(sequential.fuel, 0);
    EXPECT_EQ(sequential.memory_kept, 0);
    EXPECT_EQ(charged_between(middle, end), sequential);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConcurrentCalls, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "shared_stream" : "own_streams");
                         });

} // namespace
} // namespace qev::host::testing
