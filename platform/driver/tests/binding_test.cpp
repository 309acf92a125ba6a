// The binding's own loader finds the stand-in by its file name on LD_LIBRARY_PATH, and the
// driver answers through the binding's table.
#include "devbind/src/driver/result/device.h"
#include "platform/driver/control_client.h"

#include <gtest/gtest.h>

namespace standin::test {
namespace {

TEST(Binding, OpensTheStandInAndInitialises) {
    ControlClient control;
    ASSERT_TRUE(control) << control.error();
    control.reset();
    ASSERT_TRUE(devbind::driver::result::init().is_ok());
    const auto count = devbind::driver::result::device::get_count();
    ASSERT_TRUE(count.is_ok());
    EXPECT_EQ(*count.ok(), 1);
    const std::vector<std::string> calls = control.entry_points();
    EXPECT_EQ(calls, (std::vector<std::string>{"cuInit", "cuDeviceGetCount"}));
    control.reset();
}

} // namespace
} // namespace standin::test
