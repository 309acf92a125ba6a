/*
 * Looks up environment variables through `environment_variable` and checks that text, absence and
 * invalid bytes give different results. Each row sets its variable if it has a value, looks it up,
 * compares the outcome and unsets it again, because the environment is shared by the whole
 * process.
 */
#include "rt/environment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace rt {
namespace {

using Kind = EnvironmentError::Kind;

struct Case {
    const char* name;
    // A string with its own length, so that a name can contain a NUL byte; that row passes 18 to
    // keep the two bytes after the first 16.
    std::string variable;
    std::optional<std::string> value; // what is set before the lookup; nothing: unset
    std::optional<std::string> expected_text;
    // Compared only when `expected_text` is empty; rows that expect text leave the default.
    Kind expected_error = Kind::not_present;
};

TEST(EnvironmentVariable, AbsentAndNotUnicodeAreToldApart) {
    const Case cases[] = {
        {"set to text", "QEV_RT_TEST_TEXT", "32", "32"},
        {"set to empty text", "QEV_RT_TEST_EMPTY", "", ""},
        {"set to multibyte text", "QEV_RT_TEST_UTF8", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"unset", "QEV_RT_TEST_UNSET", std::nullopt, std::nullopt, Kind::not_present},
        {"set to bytes that are not UTF-8", "QEV_RT_TEST_BYTES", "ab\xFF", std::nullopt,
         Kind::not_unicode},
        {"set to an encoded surrogate", "QEV_RT_TEST_SURROGATE", "\xED\xA0\x80", std::nullopt,
         Kind::not_unicode},
        {"empty name", "", std::nullopt, std::nullopt, Kind::not_present},
        {"name with an equals sign", "QEV_RT=TEST", std::nullopt, std::nullopt, Kind::not_present},
        {"name with a NUL byte", std::string("QEV_RT_TEST_TEXT\0X", 18), std::nullopt, std::nullopt,
         Kind::not_present},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with an empty name or an equals sign have no value, so they skip `setenv`, which
        // rejects such names.
        if (c.value)
            setenv(c.variable.c_str(), c.value->c_str(), 1);
        auto result = environment_variable(c.variable);
        // An optional holding "" counts as present, so the empty-text row expects success and not
        // a missing variable.
        if (c.expected_text) {
            ASSERT_TRUE(result.is_ok());
            EXPECT_EQ(*result.ok(), *c.expected_text);
        } else {
            ASSERT_TRUE(result.is_err());
            EXPECT_EQ(result.err()->kind(), c.expected_error);
        }
        if (c.value)
            unsetenv(c.variable.c_str());
    }
}

TEST(EnvironmentVariable, ErrorsDescribeThemselves) {
    EXPECT_EQ(EnvironmentError(Kind::not_present).describe(), "environment variable not found");
    EXPECT_EQ(EnvironmentError(Kind::not_unicode).describe(),
              "environment variable was not valid unicode");
}

} // namespace
} // namespace rt
