/*
 * Exercises `Result` and the free `unwrap` for optionals, on both the value and the error side.
 * Values are read through the accessors or moved out by unwrapping, while wrong-side unwraps run
 * inside `catch_panic` so that their message and reported place can be compared.
 */
#include "rt/result.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>
#include <memory>

namespace rt {
namespace {

// The text from `describe` ends up after the colon in the failure message of `unwrap`, as in "test
// error 7".
struct TestError {
    int code;
    std::string describe() const { return "test error " + std::to_string(code); }
};

// The value type is move-only, so these tests compile only while `Result` moves its content and
// never needs a copy.
Result<std::unique_ptr<int>, TestError> make(bool good) {
    if (good)
        return Ok(std::make_unique<int>(5));
    return Err(TestError{7});
}

TEST(Result, UnwrapOfAValueMovesItOut) {
    EXPECT_EQ(*make(true).unwrap(), 5);
    auto result = make(true);
    EXPECT_TRUE(result.is_ok());
    // The accessor for the side that is not held gives null, so it can be used as a test.
    EXPECT_EQ(result.err(), nullptr);
    ASSERT_NE(result.ok(), nullptr);
    // One dereference goes through the pointer from `ok`, the other through the `unique_ptr` it
    // points to.
    EXPECT_EQ(**result.ok(), 5);
}

TEST(Result, UnwrapOfAnErrorReportsItAtTheCallersPlace) {
    const auto caught = testing::catch_panic([] {
        (void)make(false).unwrap({"qev-binary/src/entry_point", 45, 102});
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "called `Result::unwrap()` on an `Err` value: test error 7");
    EXPECT_EQ(caught->report,
              testing::report_text("qev-binary/src/entry_point", 45, 102, caught->message));
}

TEST(Result, DefaultPlaceIsTheCaller) {
    // clang-format off
    const auto line = __LINE__; const auto caught = testing::catch_panic([] { (void)make(false).unwrap(); });
    // clang-format on
    ASSERT_TRUE(caught);
    // `line` was read on the same source line as the `unwrap` call, so the two must stay together.
    // The prefix ends before the column, which is not pinned.
    const std::string place = "rt/tests/result_test.cpp:" + std::to_string(line) + ":";
    EXPECT_TRUE(caught->report.starts_with("thread '<unnamed>' panicked at " + place))
        << caught->report;
}

TEST(Result, VoidResult) {
    Result<void, TestError> good = Ok();
    EXPECT_TRUE(good.is_ok());
    // Has no value to compare; the check is that nothing is raised. The move is there because
    // `unwrap` consumes the result.
    std::move(good).unwrap();
    Result<void, TestError> bad = Err(TestError{3});
    EXPECT_EQ(bad.err()->code, 3);
    EXPECT_TRUE(testing::catch_panic([&] { std::move(bad).unwrap(); }));
}

TEST(Result, UnwrapErr) {
    EXPECT_EQ(make(false).unwrap_err().code, 7);
    const auto caught = testing::catch_panic([] { (void)make(true).unwrap_err(); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "called `Result::unwrap_err()` on an `Ok` value");
}

// With equal types the content alone cannot tell success from failure, so only the `Ok` or `Err`
// wrapper decides the side.
TEST(Result, SameTypeForValueAndError) {
    struct Text {
        std::string text;
        std::string describe() const { return text; }
    };
    Result<Text, Text> value = Ok(Text{"v"});
    Result<Text, Text> error = Err(Text{"e"});
    EXPECT_TRUE(value.is_ok());
    EXPECT_TRUE(error.is_err());
}

TEST(Unwrap, OptionalWithAndWithoutAValue) {
    EXPECT_EQ(unwrap(std::optional<int>(4)), 4);
    const auto caught = testing::catch_panic([] {
        (void)unwrap(std::optional<int>(), {"f", 1, 1});
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "called `Option::unwrap()` on a `None` value");
}

} // namespace
} // namespace rt
