// The first candidate, libcuda.so, opens but lacks cuMemcpy and cuMemUnmap; libcuda.so.1 in the
// same directory has every entry point but must not be tried.
#include "devbind/src/driver/sys/culib.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::driver {
namespace {

using testing::loader_calls;

TEST(DriverTable, AMissingNameEndsTheLoadAtTheFirstInTableOrder) {
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        const auto caught = rt::testing::catch_panic([] { (void)sys::loaded::culib(); });
        ASSERT_TRUE(caught);
        const std::string& message = caught->message;
        EXPECT_EQ(message.rfind("Expected symbol in library: DlSym { desc: \"", 0), 0U) << message;
        EXPECT_NE(message.find("libcuda.so: undefined symbol: cuMemUnmap\" }"), std::string::npos)
            << message;

        // The library was closed, nothing after it was tried, and the next call starts over.
        const std::vector<std::string> opened(attempt, "libcuda.so");
        EXPECT_EQ(loader_calls().opened_names, opened);
        ASSERT_EQ(loader_calls().closed_handles.size(), attempt);
        EXPECT_NE(loader_calls().closed_handles.back(), nullptr);
        EXPECT_EQ(loader_calls().closed_handles.back(), loader_calls().opened_handles.back());
        EXPECT_EQ(sys::loaded::LIB.get(), nullptr);
    }
}

} // namespace
} // namespace devbind::driver
