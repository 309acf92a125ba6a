// A budget that runs out while several threads call entry_point ends the process with status
// 87 and the signature line, whatever the other threads are doing inside the driver then.
#include "metering/tests/child_process.h"
#include "platform/host/tests/hosted_instances.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

namespace qev::host::testing {
namespace {

using metering::testing::run_in_child;

constexpr std::uint32_t kHyperedges = 300;

// The budget runs out while the other threads are still busy, many of them inside a driver
// call; the process's exit must not pull the driver's state from under them. Repeated, since
// which thread is where when the budget runs out differs from run to run.
TEST(ExitUnderLoad, ABudgetThatRunsOutAlwaysEndsWithStatus87AndTheSignatureLine) {
    constexpr int kThreads = 8;
    constexpr int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        const auto outcome = run_in_child([] {
            const HostedInstances host(kThreads, kHyperedges);
            // About two calls' worth, spread over eight calls under way.
            host.plugin().counter("__fuel_remaining") = 2'000'000;
            host.solve_all_at_once(false);
            std::exit(0);
        });
        ASSERT_EQ(outcome.exit_status, 87) << "run " << run << ": " << outcome.output;
        EXPECT_TRUE(std::regex_match(outcome.output, std::regex("\nRuntime signature: [0-9]+\n")))
            << "run " << run << ": " << outcome.output;
    }
}

} // namespace
} // namespace qev::host::testing
