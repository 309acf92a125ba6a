/*
 * Checks what `panic` leaves behind: the report on standard error, the unwinding of the raising
 * frame and the message in the payload. The last test checks the place that `Location::current`
 * records by default.
 */
#include "rt/panic.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(Panic, ReportGoesToStandardErrorBeforeTheUnwinding) {
    bool unwound_after_report = false;
    // Its destructor sets the flag only when the lambda's frame is unwound.
    struct Guard {
        bool& flag;
        ~Guard() { flag = true; }
    };
    const auto caught = testing::catch_panic([&] {
        Guard guard{unwound_after_report};
        panic("something broke", {"qev-binary/src/entry_point", 45, 102});
    });
    ASSERT_TRUE(caught);
    EXPECT_TRUE(unwound_after_report);
    EXPECT_EQ(caught->message, "something broke");
    // Spelled out rather than built with `report_text`, so the format is checked independently of
    // that helper.
    EXPECT_EQ(caught->report, "thread '<unnamed>' panicked at qev-binary/src/entry_point:45:102:\n"
                              "something broke\n");
}

TEST(Panic, MessageMayHoldAnyBytes) {
    // The explicit length of 23 keeps the NUL and the five bytes after it.
    const std::string message("line one\nline two\0after", 23);
    const auto caught = testing::catch_panic([&] { panic(message, {"rt/x", 1, 2}); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, message);
    EXPECT_EQ(caught->report, testing::report_text("rt/x", 1, 2, message));
}

TEST(Location, CurrentNamesTheCallerRelativeToTheRepository) {
    const Location here = Location::current();
    EXPECT_EQ(here.file, "rt/tests/panic_test.cpp");
    // The call stands two lines above this one; a line added between them changes the offset.
    EXPECT_EQ(here.line, static_cast<std::uint32_t>(__LINE__ - 2));
    EXPECT_GT(here.column, 0u);
}

} // namespace
} // namespace rt
