// No driver library is reachable (none is installed on the machines that run this): every driver
// call fails with the loader's message, and each call tries all 26 names again. Run with
// LD_DEBUG=libs, so the dynamic loader reports the names it searched for on standard error.
#include "devbind/src/driver/result.h"
#include "devbind/src/driver/sys/culib.h"
#include "devbind/src/driver/sys/entry_points.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>

namespace devbind::driver {
namespace {

using testing::expected_driver_candidates;
using testing::loader_calls;

// The full panic message expected when all candidates fail; it lists them in the order tried.
std::string no_library_message() {
    return testing::no_library_message("cuda", expected_driver_candidates());
}

// The names the dynamic loader searched for, in order, from its LD_DEBUG=libs report.
std::vector<std::string> searched_names(const std::string& report) {
    // A name runs from just after the marker to the next space: "find library=libcuda.so [0]"
    // gives "libcuda.so". If no space follows, the length computed from npos is larger than what
    // is left, and substr takes the rest of the line.
    std::vector<std::string> names;
    std::istringstream lines(report);
    const std::string marker = "find library=";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const std::size_t start = at + marker.size();
        names.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return names;
}

TEST(DriverLoading, WithNoDriverTheFirstCallNamesEveryCandidateInOrder) {
    const auto caught = rt::testing::catch_panic([] { (void)sys::loaded::culib(); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, no_library_message());
    EXPECT_NE(caught->report.find("panicked at devbind/src/lib:106:5:\n" + no_library_message()),
              std::string::npos);
    EXPECT_EQ(loader_calls().opened_names, expected_driver_candidates());
    // The recorded calls show what the binding asked for; the loader's own report shows that the
    // same names, in the same order, really reached the dynamic loader.
    EXPECT_EQ(searched_names(caught->report), expected_driver_candidates())
        << "the dynamic loader's own report:\n"
        << caught->report;
    // A failed load must leave the cell empty, otherwise later calls could not start again.
    EXPECT_EQ(sys::loaded::LIB.get(), nullptr);
}

TEST(DriverLoading, EveryLaterCallTriesAllNamesAgain) {
    for (int call = 1; call <= 2; ++call) {
        const auto caught = rt::testing::catch_panic([] { (void)result::init(); });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, no_library_message());
        // The record adds up over the loop: 26 names after the first call and 52 after the second.
        // A remembered failure would leave it at 26.
        EXPECT_EQ(loader_calls().opened_names.size(), 26U * call);
    }
}

TEST(DriverLoading, AnEntryPointFunctionLoadsTheTableFirst) {
    // The null handles never reach a driver, because the table must be loaded before the call and
    // that load panics.
    const auto caught = rt::testing::catch_panic([] {
        (void)sys::loaded::cuLaunchKernel(nullptr, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, no_library_message());
}

TEST(DriverErrorWithoutDriver, OutOfFuelIsAnsweredWithoutLoading) {
    // The name and text of this code come from the binding itself, since no driver knows it. The
    // empty list of opened names at the end proves that none of these steps started a load.
    const result::DriverError out_of_fuel(result::QEV_ERROR_OUT_OF_FUEL);
    auto name = out_of_fuel.error_name();
    auto text = out_of_fuel.error_string();
    ASSERT_TRUE(name.is_ok());
    ASSERT_TRUE(text.is_ok());
    EXPECT_STREQ(*name.ok(), "QEV_ERROR_OUT_OF_FUEL");
    EXPECT_STREQ(*text.ok(), "ran out of fuel");
    const std::string debug = R"(DriverError(QEV_ERROR_OUT_OF_FUEL, "ran out of fuel"))";
    EXPECT_EQ(out_of_fuel.describe(), debug);
    std::ostringstream display;
    // The text is shorter than 80 characters, so honoured padding would put '*' between it and the
    // final bar.
    display << std::setw(80) << std::setfill('*') << std::left << out_of_fuel << '|';
    EXPECT_EQ(display.str(), debug + "|");
    EXPECT_TRUE(loader_calls().opened_names.empty());
}

TEST(DriverErrorWithoutDriver, AnyOtherCodeNeedsTheDriver) {
    // The code's name is in the table, but its text must come from the driver, so describe()
    // starts a load and panics instead of using the placeholder text.
    const auto caught =
        rt::testing::catch_panic([] { (void)result::DriverError(201U).describe(); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, no_library_message());
}

} // namespace
} // namespace devbind::driver
