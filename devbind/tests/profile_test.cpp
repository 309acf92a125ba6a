// The profiler switches go straight to the driver, without the context check or a bind; a
// Profiler value stops the profiler once when it goes, whatever the driver answers.
#include "devbind/src/driver/safe/profile.h"
#include "devbind/tests/driver_extras_fixture.h"

namespace devbind::driver::safe::test {
namespace {

class ProfilerTest : public ExtrasTest {
protected:
    void SetUp() override {
        ExtrasTest::SetUp();
        context = new_context();
        // A pending code must neither stop the switches nor be taken by them.
        context->record_error(DriverError(700u));
        clear_trace();
    }

    void TearDown() override {
        EXPECT_EQ(take_sticky(*context), 700u);
        context.reset();
        ExtrasTest::TearDown();
    }

    CountedRef<CudaContext> context;
};

TEST_F(ProfilerTest, StartAndStopAreForwarded) {
    EXPECT_TRUE(profiler_start().is_ok());
    EXPECT_TRUE(profiler_stop().is_ok());
    EXPECT_EQ(calls(), (Calls{"cuProfilerStart", "cuProfilerStop"}));
}

TEST_F(ProfilerTest, TheDriversFailureIsReturned) {
    ASSERT_TRUE(control.inject_nth("cuProfilerStart", 1, 5));
    ASSERT_TRUE(control.inject_nth("cuProfilerStop", 1, 6));
    EXPECT_EQ(profiler_start().err()->code(), 5u);
    EXPECT_EQ(profiler_stop().err()->code(), 6u);
}

TEST_F(ProfilerTest, AProfilerStopsOnceWhenItGoes) {
    { Profiler running; }
    EXPECT_EQ(calls(), (Calls{"cuProfilerStop"}));
}

TEST_F(ProfilerTest, AProfilerIgnoresAFailedStop) {
    ASSERT_TRUE(control.inject_nth("cuProfilerStop", 1, 6));
    { Profiler running; }
    EXPECT_EQ(calls(), (Calls{"cuProfilerStop"}));
}

} // namespace
} // namespace devbind::driver::safe::test
