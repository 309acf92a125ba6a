// The main job on a small generated instance, run in a child process as the command runs it:
// the report's lines in order, and a partition accepted by the evaluation whenever the plug-in
// says it solved the instance.
#include "metering/tests/child_process.h"
#include "platform/host/seed_text.h"
#include "platform/host/solve_job.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace qev::host {
namespace {

using metering::testing::run_in_child;

// Dereferencing the seed is sound because "5eed" is whole bytes of hex; the budget is 2^40, which
// the report prints as 1099511627776.
SolveJobOptions small_job() {
    return {QEV_PLUGIN_PATH, QEV_MODULE_FILE, 200, *read_seed_text("5eed"), std::int64_t{1} << 40};
}

// The groups used below are 1 nodes, 4 connections, 6 solver outcome, 7 solutions saved, 8
// achieved connectivity, 9 fuel used and 10 fuel remaining. Adding a group shifts these numbers.
// The seed line is 5eed plus 60 zeros, the 64 digits of a full seed.
const std::regex report_shape(
    "seed: 5eed0{60}\n"
    "instance: 200 hyperedges, ([0-9]+) nodes, ([0-9]+) parts of at most ([0-9]+) nodes, "
    "([0-9]+) connections\n"
    "baseline connectivity: ([0-9]+)\n"
    "plug-in: .*/libqev\\.so\n"
    "solver: (succeeded|failed: .+)\n"
    "solutions saved: ([0-9]+)\n"
    "achieved connectivity: ([0-9]+ \\(valid partition\\)|none \\(.+\\))\n"
    "fuel: budget 1099511627776, used ([0-9]+), remaining ([0-9]+)\n"
    "signature: [0-9]+\n"
    "host memory: current -?[0-9]+, max -?[0-9]+, total [0-9]+ bytes\n"
    "gpu libraries: fuel [0-9]+, signature [0-9]+, device memory [0-9]+, host memory [0-9]+ "
    "bytes\n"
    "time: generation [0-9.]+ ms, solve [0-9.]+ ms, evaluation [0-9.]+ ms\n");

TEST(SolveJob, ReportsTheInstanceTheSolverAndTheEvaluation) {
    const auto outcome = run_in_child([] { std::exit(run_solve_job(small_job())); });
    std::smatch line;
    // regex_match must cover the whole output, so an extra, missing or reordered line fails here.
    // The matches point into outcome.output, which has to outlive them.
    ASSERT_TRUE(std::regex_match(outcome.output, line, report_shape)) << outcome.output;
    EXPECT_GT(std::stoul(line[1]), 0u);
    EXPECT_GT(std::stoul(line[4]), 0u);
    EXPECT_GT(std::stoull(line[9]), 0u) << "the call is metered";
    // Nothing may be lost between the two figures: used and remaining add up to the budget.
    EXPECT_EQ(std::stoull(line[9]) + std::stoull(line[10]), std::uint64_t{1} << 40);
    // Either outcome of the solver passes, as long as saved count, evaluation and exit status
    // agree with it.
    if (line[6] == "succeeded") {
        EXPECT_EQ(line[7], "1");
        EXPECT_TRUE(std::string(line[8]).ends_with("(valid partition)")) << outcome.output;
        EXPECT_EQ(outcome.exit_status, 0);
    } else {
        // Without a solver the plug-in saves nothing, and the job says so.
        EXPECT_EQ(line[7], "0");
        EXPECT_EQ(line[8], "none (no solution)");
        EXPECT_EQ(outcome.exit_status, 1);
    }
}

TEST(SolveJob, ABudgetTheCallExhaustsEndsTheProcessAfterTheInstanceIsReported) {
    const auto outcome = run_in_child([] {
        SolveJobOptions options = small_job();
        // With no fuel at all, the metered call runs out and ends the process itself, so
        // run_solve_job does not return.
        options.fuel_budget = 0;
        std::exit(run_solve_job(options));
    });
    EXPECT_EQ(outcome.exit_status, 87);
    // The two skipped lines are the instance and the baseline. No solver line may follow the
    // plug-in line, only the runtime signature.
    EXPECT_TRUE(
        std::regex_match(outcome.output, std::regex("seed: [0-9a-f]{64}\n(?:.*\n){2}plug-in: .*\n"
                                                    "\nRuntime signature: [0-9]+\n")))
        << outcome.output;
}

TEST(SolveJob, AModuleThatCannotBeLoadedEndsTheJobBeforeGeneration) {
    const auto outcome = run_in_child([] {
        SolveJobOptions options = small_job();
        options.module_path = "/nonexistent/module.so";
        std::exit(run_solve_job(options));
    });
    EXPECT_EQ(outcome.exit_status, 1);
    // The output begins with the failure, so no seed or instance line came before it.
    EXPECT_TRUE(outcome.output.starts_with("loading the module /nonexistent/module.so failed: "))
        << outcome.output;
}

struct SeedCase {
    const char* name;
    const char* text;
    bool valid;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const SeedCase& c, std::ostream* out) {
    *out << c.name;
}

class SeedText : public ::testing::TestWithParam<SeedCase> {};

// Reads a seed and writes it back: "ff01" must return as ff01 followed by 60 zeros. The comparison
// is exact, so valid rows need lower-case digits.
TEST_P(SeedText, ReadsLeadingBytesAndRefusesWhatIsNotHex) {
    const auto seed = read_seed_text(GetParam().text);
    ASSERT_EQ(seed.has_value(), GetParam().valid);
    if (seed) {
        const std::string text = GetParam().text;
        const std::string written = write_seed_text(*seed);
        EXPECT_EQ(written.size(), 64u);
        EXPECT_EQ(written.substr(0, text.size()), text);
        // For a text of all 64 digits both sides are empty, since substr at the very end of a
        // string is allowed.
        EXPECT_EQ(written.substr(text.size()), std::string(64 - text.size(), '0'));
    }
}

// The refused rows cover no digits, half a byte, letters outside hex, a sign that number parsers
// often accept, and 66 digits, one byte too many. The names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedText,
    ::testing::Values(SeedCase{"one_byte", "00", true}, SeedCase{"two_bytes", "ff01", true},
                      SeedCase{"all_bytes",
                               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                               true},
                      SeedCase{"empty", "", false}, SeedCase{"odd_length", "abc", false},
                      SeedCase{"not_hex", "zz", false}, SeedCase{"sign", "+f", false},
                      SeedCase{"too_long",
                               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef00",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qev::host
