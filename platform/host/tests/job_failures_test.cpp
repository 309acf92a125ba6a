// The main job when something around the plug-in fails: each row runs the job in a child
// process, with its standard error joined to the standard output the test reads, and checks
// the exit status and how the job reports the failure.
#include "metering/tests/child_process.h"
#include "platform/driver/control_client.h"
#include "platform/host/output_status.h"
#include "platform/host/seed_text.h"
#include "platform/host/solve_job.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace qev::host {
namespace {

using metering::testing::run_in_child;

constexpr std::uint32_t kUnknownError = 999;

SolveJobOptions small_job() {
    return {QEV_PLUGIN_PATH, QEV_MODULE_FILE, 200, *read_seed_text("5eed"), std::int64_t{1} << 40};
}

// A copy of the plug-in that ends part-way through its loadable segments.
std::string cut_short_plugin() {
    const std::string path =
        ::testing::TempDir() + "cut_short_plugin_" + std::to_string(getpid()) + ".so";
    std::ifstream whole(QEV_PLUGIN_PATH, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    std::ofstream(path, std::ios::binary).write(bytes.data(), 64 * 1024);
    return path;
}

// Arms a fault in the child's driver; the job then meets it.
void inject(const qev_standin_fault& fault) {
    static standin::ControlClient control;
    if (!control || !control.inject(fault))
        std::abort();
}

void inject_nth(const char* entry_point, std::uint64_t nth) {
    inject({entry_point, kUnknownError, QEV_STANDIN_NTH_CALL, nth, QEV_STANDIN_MATCH_ANY, nullptr,
            nullptr});
}

struct Case {
    const char* name;
    // Changes the job or its surroundings in the child, before the job runs.
    std::function<void(SolveJobOptions&)> arrange;
    int exit_status;
    std::string output; // a regular expression for the whole of it
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class JobFailure : public ::testing::TestWithParam<Case> {};

TEST_P(JobFailure, EndsWithItsStatusAndSaysWhatFailed) {
    const Case& c = GetParam();
    const auto outcome = run_in_child([&] {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        SolveJobOptions options = small_job();
        c.arrange(options);
        std::exit(status_after_flushing_output(run_solve_job(options)));
    });
    EXPECT_EQ(outcome.exit_status, c.exit_status) << outcome.output;
    EXPECT_TRUE(std::regex_match(outcome.output, std::regex(c.output))) << outcome.output;
}

const char* const unknown_error = R"(DriverError\(CUDA_ERROR_UNKNOWN, "unknown error"\))";

INSTANTIATE_TEST_SUITE_P(
    Cases, JobFailure,
    ::testing::Values(
        // Refused before anything is generated: no line of the report comes out.
        Case{"fewer_hyperedges_than_parts",
             [](SolveJobOptions& options) { options.num_hyperedges = 63; }, 2,
             "qev-host: --hyperedges 63: an instance needs at least 64 hyperedges, one node for "
             "each of its parts\n"},
        Case{"more_hyperedges_than_the_device_holds",
             [](SolveJobOptions& options) { options.num_hyperedges = 30'000'000; }, 2,
             "qev-host: --hyperedges 30000000: generating the instance takes about 30720000000 "
             "bytes of device memory, more than the device's 12884901888\n"},
        // Seed 77 with 64 hyperedges leaves nodes that no hyperedge holds.
        Case{"fewer_nodes_than_parts",
             [](SolveJobOptions& options) {
                 options.num_hyperedges = 64;
                 options.seed = *read_seed_text("77");
             },
             1,
             "seed: 770{62}\ninstance: 64 hyperedges, 60 nodes, .*\nbaseline connectivity: .*\n"
             "instance refused: 60 nodes cannot fill 64 parts; a few more hyperedges give enough "
             "nodes\n"},
        Case{"cut_short_plugin",
             [](SolveJobOptions& options) { options.plugin_path = cut_short_plugin(); }, 1,
             "(?:.*\n){3}opening the plug-in (.*) failed: \\1 is cut short: its loadable segments "
             "reach byte [0-9]+, the file has 65536\n"},
        // The generation's copy of the partition is unwrapped: its failure unwinds to the host.
        Case{"unrecoverable_failure_in_generation",
             [](SolveJobOptions&) { inject_nth("cuMemcpyDtoDAsync_v2", 1); }, 1,
             std::string("thread '<unnamed>' panicked at qev-challenges/.*\n"
                         "called `Result::unwrap\\(\\)` on an `Err` value: ") +
                 unknown_error +
                 "\ngeneration failed: unrecoverable failure: called `Result::unwrap\\(\\)` on an "
                 "`Err` value: " +
                 unknown_error + "\n"},
        Case{"driver_failure_in_evaluation",
             [](SolveJobOptions&) {
                 inject({"cuLaunchKernel", kUnknownError, QEV_STANDIN_NTH_CALL, 1,
                         QEV_STANDIN_MATCH_FUNCTION_NAME, nullptr, "validate_partition"});
             },
             1,
             std::string("(?:.*\n){6}achieved connectivity: none \\(evaluation failed: ") +
                 unknown_error + "\\)\n(?:.*\n){5}"},
        Case{"report_to_a_full_device",
             [](SolveJobOptions&) {
                 if (!std::freopen("/dev/full", "w", stdout))
                     std::abort();
             },
             1, "qev-host: cannot write the report to standard output: No space left on device\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qev::host
