/*
 * Captures stdout around two calls of help and expects the same 31-byte line, newline included,
 * from each.
 */
#include "qev-binary/src/solver.h"

#include <gtest/gtest.h>

namespace tarnvel {
namespace {

TEST(Help, WritesTheTextOnceEachCall) {
    ::testing::internal::CaptureStdout();
    help();
    help();
    const std::string written = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, "No help information available.\nNo help information available.\n");
    EXPECT_EQ(written.size(), 62u);
}

} // namespace
} // namespace tarnvel
