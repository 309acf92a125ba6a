// The library becomes reachable only after a failed load: the next call loads it.
#include "devbind/src/driver/sys/entry_points.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace devbind::driver {
namespace {

namespace fs = std::filesystem;

TEST(DriverTable, AfterAFailedLoadTheNextCallLoadsAgain) {
    const fs::path reachable = fs::path(DEVBIND_RETRY_DIR) / "libcuda.so";
    // Clears a link left by an interrupted run; removing a name that does not exist is not an
    // error. Without this the first load could succeed.
    fs::remove(reachable);
    const auto caught = rt::testing::catch_panic([] { (void)sys::loaded::cuInit(0); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message.rfind("Unable to dynamically load the \"cuda\" shared library", 0),
              0U);

    // The link has the first candidate's name, so the second load needs one attempt: 26 failed
    // names and this one make the 27 counted below.
    fs::create_symlink(DEVBIND_FULL_FIXTURE, reachable);
    int version = 0;
    EXPECT_EQ(sys::loaded::cuDriverGetVersion(&version), sys::CUDA_SUCCESS);
    fs::remove(reachable);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(testing::loader_calls().opened_names.size(), 27U);
}

} // namespace
} // namespace devbind::driver
