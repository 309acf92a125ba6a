/*
 * Checks `print` against a captured standard output and against one whose writes fail. The fixture
 * swaps the process-wide descriptor and puts it back in `TearDown`, so later tests still have
 * their output.
 */
#include "rt/console.h"
#include "rt/tests/catch_panic.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace rt {
namespace {

// Points standard output at another file for the fixture's lifetime.
class RedirectedStdout : public ::testing::Test {
protected:
    void redirect_to(const char* path) {
        // Text buffered so far must leave through the old descriptor before it is swapped.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int target = open(path, O_WRONLY);
        ASSERT_GE(target, 0) << path;
        dup2(target, STDOUT_FILENO);
        close(target);
    }
    void TearDown() override {
        // Still -1 when the test never called `redirect_to`, so there is nothing to restore.
        if (saved_ < 0)
            return;
        // A failed write sets the stream's error flag, which would otherwise outlast the
        // redirection.
        std::clearerr(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_ = -1;
};

TEST_F(RedirectedStdout, WrittenTextReachesTheFileAtOnce) {
    ::testing::internal::CaptureStdout();
    print("No help information available.\n");
    print("no newline");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "No help information available.\nno newline");
}

TEST_F(RedirectedStdout, FailedWriteIsAnUnrecoverableFailure) {
    // This device accepts opening but answers writes with ENOSPC, the source of the message
    // expected below.
    redirect_to("/dev/full");
    const auto caught = testing::catch_panic([] { print("lost\n"); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "failed printing to stdout: No space left on device");
    EXPECT_TRUE(caught->report.starts_with("thread '<unnamed>' panicked at rt/console.cpp:"))
        << caught->report;
}

} // namespace
} // namespace rt
