/*
 * Checks the checked arithmetic and indexing functions from both sides. Calls that would be
 * undefined in plain C++ go through `testing::catch_panic`, which returns the payload message and
 * the captured report, and both are compared with the expected text. Calls with defined operands
 * are compared by value, one of them at compile time.
 */
#include "rt/checked.h"
#include "rt/tests/catch_panic.h"

#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace rt {
namespace {

// Passed to every failing call in the table, so the expected report can be built from the same
// three values.
constexpr Location here{"rt/tests/checked_test", 3, 4};
// Its quotient by -1 would be 2147483648, one more than the type holds, so it serves both overflow
// rows.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

struct FailureCase {
    const char* name;
    std::function<void()> code;
    const char* message;
};

TEST(Checked, EveryUndefinedCaseIsAnUnrecoverableFailure) {
    const std::vector<int> three{1, 2, 3};
    const FailureCase cases[] = {
        {"unsigned division by zero", [] { (void)checked_div(7u, 0u, here); },
         "attempt to divide by zero"},
        {"signed division by zero", [] { (void)checked_div(-7, 0, here); },
         "attempt to divide by zero"},
        {"signed division overflow", [] { (void)checked_div(int_min, -1, here); },
         "attempt to divide with overflow"},
        {"remainder by zero", [] { (void)checked_rem(std::uint64_t{7}, std::uint64_t{0}, here); },
         "attempt to calculate the remainder with a divisor of zero"},
        {"remainder overflow", [] { (void)checked_rem(int_min, -1, here); },
         "attempt to calculate the remainder with overflow"},
        {"index one past the end", [&] { (void)checked_index(three, 3, here); },
         "index out of bounds: the len is 3 but the index is 3"},
        {"index of an empty array", [] { (void)checked_index(std::array<int, 0>{}, 0, here); },
         "index out of bounds: the len is 0 but the index is 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto caught = testing::catch_panic(c.code);
        // Stops here when nothing was raised, since the next lines dereference the optional.
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, c.message);
        EXPECT_EQ(caught->report, testing::report_text("rt/tests/checked_test", 3, 4, c.message));
    }
}

TEST(Checked, DefinedCasesGiveTheLanguagesAnswers) {
    EXPECT_EQ(checked_div(7u, 2u), 3u);
    // Division truncates toward zero, so -7 / 2 is -3, and the remainder -1 below satisfies -3 * 2
    // + -1 == -7.
    EXPECT_EQ(checked_div(-7, 2), -3);
    EXPECT_EQ(checked_div(int_min, 1), int_min);
    EXPECT_EQ(checked_rem(-7, 2), -1);
    EXPECT_EQ(checked_rem(int_min, 1), 0);
    static_assert(checked_div(9, 3) == 3);
}

TEST(Checked, IndexGivesTheElementItself) {
    std::vector<int> values{1, 2, 3};
    // Writing through the result and reading the vector back shows that a reference to the element
    // is returned, not a copy.
    checked_index(values, 2) = 9;
    EXPECT_EQ(values[2], 9);
    const int raw[] = {4, 5};
    EXPECT_EQ(checked_index(raw, 1), 5);
}

} // namespace
} // namespace rt
