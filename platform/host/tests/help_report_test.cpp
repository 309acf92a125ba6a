/*
 * Checks the help report's output and exit status with the built plug-in, for the initial budget,
 * a budget of zero and a library that cannot be opened. The first two run in a child process,
 * whose exit status and output are then examined.
 */
#include "metering/tests/child_process.h"
#include "platform/host/help_report.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace qev::host {
namespace {

// The nine counters, one line each, as the report lists them.
std::string counter_lines(const std::string& fuel, const std::string& signature) {
    // Fixes the last seven counters at zero, so a match also proves that help left them untouched.
    return "  __fuel_remaining               " + fuel +
           "\n"
           "  __runtime_signature            " +
           signature +
           "\n"
           "  __curr_memory_usage            0\n"
           "  __max_memory_usage             0\n"
           "  __total_memory_usage           0\n"
           "  __devbind_fuel_used            0\n"
           "  __devbind_runtime_signature    0\n"
           "  __devbind_device_memory_used   0\n"
           "  __devbind_host_memory_used     0\n";
}

TEST(HelpReport, ListsTheCountersAroundHelp) {
    const auto outcome = metering::testing::run_in_child([] {
        std::exit(run_help_report({QEV_PLUGIN_PATH, {}}));
    });
    EXPECT_EQ(outcome.exit_status, 0);
    // Captures, in order, the signature before help, the fuel after it and the signature after it;
    // the other seven counters are skipped here.
    const std::regex shape("plug-in: .*\n"
                           "counters before help:\n"
                           "  __fuel_remaining               10000\n"
                           "  __runtime_signature            ([0-9]+)\n"
                           "(?:.*\n){7}"
                           "No help information available.\n"
                           "counters after help:\n"
                           "  __fuel_remaining               ([0-9]+)\n"
                           "  __runtime_signature            ([0-9]+)\n"
                           "(?:.*\n){7}");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(outcome.output, parts, shape)) << outcome.output;
    EXPECT_LT(std::stoll(parts[2]), 10000);
    EXPECT_NE(parts[1], parts[3]);
    // Rebuilding each block from the captured values checks exactly the lines that the pattern
    // skipped.
    EXPECT_NE(outcome.output.find(counter_lines("10000", parts[1])), std::string::npos);
    EXPECT_NE(outcome.output.find(counter_lines(parts[2], parts[3])), std::string::npos);
}

TEST(HelpReport, BudgetOfZeroEndsTheProcessInHelp) {
    // A budget that is present but zero replaces the initial one, whereas the empty option above
    // leaves 10000.
    const auto outcome = metering::testing::run_in_child([] {
        std::exit(run_help_report({QEV_PLUGIN_PATH, std::int64_t{0}}));
    });
    EXPECT_EQ(outcome.exit_status, 87);
    // The help text is optional in the pattern, and no second counter block may follow, because
    // the process ends inside the call.
    const std::regex shape("plug-in: .*\n"
                           "counters before help:\n"
                           "  __fuel_remaining               0\n"
                           "  __runtime_signature            ([0-9]+)\n"
                           "(?:.*\n){7}"
                           "(?:No help information available.\n)?"
                           "\nRuntime signature: ([0-9]+)\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(outcome.output, parts, shape)) << outcome.output;
    // Equal values show that the exhausted call folded nothing into the signature before the exit.
    EXPECT_EQ(parts[1], parts[2]);
}

TEST(HelpReport, PluginThatCannotBeOpenedIsReported) {
    ::testing::internal::CaptureStderr();
    // Needs no child process, since a failed open returns 1 instead of ending the process.
    EXPECT_EQ(run_help_report({"/nonexistent/libqev.so", {}}), 1);
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
        "qev-host: cannot open the plug-in: "));
}

} // namespace
} // namespace qev::host
