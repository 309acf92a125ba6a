// The first candidate, libcudart.so, opens but lacks cudaArrayGetPlane; libcudart.so.12 beside
// it is complete but must not be tried.
#include "devbind/src/runtime/sys/culib.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::runtime {
namespace {

using devbind::testing::loader_calls;

// A failed load leaves nothing behind: the opened library is closed and LIB stays null, so the
// second pass repeats the whole load.
TEST(RuntimeTable, AMissingNameEndsTheLoadAndTheNextUseStartsOver) {
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        const auto caught = rt::testing::catch_panic([] { (void)sys::loaded::culib(); });
        ASSERT_TRUE(caught);
        // A search from position 0 backwards can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(caught->message.rfind("Expected symbol in library: DlSym { desc: \"", 0), 0U)
            << caught->message;
        EXPECT_NE(caught->message.find("undefined symbol: cudaArrayGetPlane"), std::string::npos)
            << caught->message;
        // The trace is kept between passes, so it holds one name, then two.
        EXPECT_EQ(loader_calls().opened_names, std::vector<std::string>(attempt, "libcudart.so"));
        ASSERT_EQ(loader_calls().closed_handles.size(), attempt);
        // Each pass closes the handle it opened itself.
        EXPECT_EQ(loader_calls().closed_handles.back(), loader_calls().opened_handles.back());
        EXPECT_EQ(sys::loaded::LIB.get(), nullptr);
    }
}

} // namespace
} // namespace devbind::runtime
