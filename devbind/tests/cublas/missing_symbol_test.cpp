// The first candidate of each library opens but lacks the table's last entry point; the tenth
// candidate in the same directory is complete but must not be tried.
#include "devbind/tests/cublas/library_cases.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::testing {
namespace {

class MissingEntryPoint : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(MissingEntryPoint, EndsTheLoadClosesTheLibraryAndTheNextUseStartsOver) {
    const LibraryCase& c = GetParam();
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        const auto caught = rt::testing::catch_panic(c.use);
        ASSERT_TRUE(caught);
        const std::string& message = caught->message;
        EXPECT_EQ(message.rfind("Expected symbol in library: DlSym { desc: \"", 0), 0U) << message;
        EXPECT_NE(message.find(std::string(c.first_file) + ": undefined symbol: " + c.last_entry +
                               "\" }"),
                  std::string::npos)
            << message;
        EXPECT_EQ(loader_calls().opened_names, std::vector<std::string>(attempt, c.first_file));
        ASSERT_EQ(loader_calls().closed_handles.size(), attempt);
        EXPECT_EQ(loader_calls().closed_handles.back(), loader_calls().opened_handles.back());
        EXPECT_FALSE(c.loaded());
        EXPECT_FALSE(c.other_loaded());
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingEntryPoint, ::testing::ValuesIn(kLibraryCases),
                         kLibraryName);

} // namespace
} // namespace devbind::testing
