// Primary contexts and the current context of each thread.
#include "platform/driver/tests/driver_fixture.h"

#include <thread>

namespace standin::test {
namespace {

// Checks that the current context belongs to a thread, that a device has one primary context with
// a count of retains, and that released or never-made contexts are refused. The fixture already
// holds one retain and has made that context current, so counts seen here start at one. A test
// that gives up the fixture's retain must take it again before it ends, because teardown releases
// once and expects none left. The last test does without the fixture, since it needs a driver that
// has not been initialised.
class ContextTest : public DriverTest {
protected:
    // Runs `body` on a new thread and waits for it.
    template <class F>
    void on_other_thread(F body) {
        std::thread thread(body);
        // Joining before returning lets `body` use the caller's locals by reference and finishes
        // its checks before the caller goes on.
        thread.join();
    }
};

TEST_F(ContextTest, CurrentContextBelongsToTheThread) {
    on_other_thread([&] {
        // Starts as a non-null value so that reading null afterwards proves the driver wrote it.
        CUcontext current = reinterpret_cast<CUcontext>(1);
        EXPECT_EQ(api.cuCtxGetCurrent(&current), CUDA_SUCCESS);
        EXPECT_EQ(current, nullptr) << "a new thread has no current context";
        CUdeviceptr p = 0;
        EXPECT_EQ(api.cuMemAlloc_v2(&p, 16), CUDA_ERROR_INVALID_CONTEXT);
        EXPECT_EQ(api.cuCtxSetCurrent(context), CUDA_SUCCESS);
        EXPECT_EQ(api.cuMemAlloc_v2(&p, 16), CUDA_SUCCESS);
        EXPECT_EQ(api.cuMemFree_v2(p), CUDA_SUCCESS);
        EXPECT_EQ(api.cuCtxSetCurrent(nullptr), CUDA_SUCCESS);
    });
    CUcontext current = nullptr;
    EXPECT_EQ(api.cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(current, context) << "the other thread's changes stay on that thread";
}

TEST_F(ContextTest, PrimaryContextIsOnePerDeviceAndCountsItsRetains) {
    CUcontext again = nullptr;
    ASSERT_EQ(api.cuDevicePrimaryCtxRetain(&again, 0), CUDA_SUCCESS);
    EXPECT_EQ(again, context);
    // The fixture's retain plus this one makes 2, although both gave the same handle.
    EXPECT_EQ(control.live().contexts, 2u);
    unsigned flags = 1;
    int active = 0;
    ASSERT_EQ(api.cuDevicePrimaryCtxGetState(0, &flags, &active), CUDA_SUCCESS);
    EXPECT_EQ(active, 1);
    // Gives back only this test's retain, so the one that teardown releases is still there.
    EXPECT_EQ(api.cuDevicePrimaryCtxRelease_v2(0), CUDA_SUCCESS);
    EXPECT_EQ(control.live().contexts, 1u);
}

TEST_F(ContextTest, ReleasedContextCannotBeUsed) {
    // This is the last retain, so the count goes from 1 to 0. The thread never changed its current
    // context, yet calls that rely on it now fail.
    ASSERT_EQ(api.cuDevicePrimaryCtxRelease_v2(0), CUDA_SUCCESS);
    CUdeviceptr p = 0;
    EXPECT_EQ(api.cuMemAlloc_v2(&p, 16), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(api.cuCtxSynchronize(), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(api.cuDevicePrimaryCtxRelease_v2(0), CUDA_ERROR_INVALID_CONTEXT);
    // Teardown expects a retain to release, so one is taken again.
    ASSERT_EQ(api.cuDevicePrimaryCtxRetain(&context, 0), CUDA_SUCCESS);
}

TEST_F(ContextTest, ContextNeverMadeIsInvalid) {
    EXPECT_EQ(api.cuCtxSetCurrent(reinterpret_cast<CUcontext>(0x5100)), CUDA_ERROR_INVALID_CONTEXT);
    CUcontext current = nullptr;
    ASSERT_EQ(api.cuCtxGetCurrent(&current), CUDA_SUCCESS);
    // A refused set leaves the earlier current context in place.
    EXPECT_EQ(current, context);
}

TEST_F(ContextTest, FlagsAreKeptPerContext) {
    ASSERT_EQ(api.cuCtxSetFlags(4), CUDA_SUCCESS);
    unsigned flags = 0;
    ASSERT_EQ(api.cuCtxGetFlags(&flags), CUDA_SUCCESS);
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(api.cuCtxSetFlags(0x100), CUDA_ERROR_INVALID_VALUE);
}

TEST_F(ContextTest, DevicesAreInitialisedAndCounted) {
    ASSERT_TRUE(control.set_device_name(0, "Test Device"));
    char name[128] = {};
    ASSERT_EQ(api.cuDeviceGetName(name, sizeof name, 0), CUDA_SUCCESS);
    EXPECT_STREQ(name, "Test Device");
    int count = 0;
    ASSERT_EQ(api.cuDeviceGetCount(&count), CUDA_SUCCESS);
    EXPECT_EQ(count, 1);
    CUdevice device = 0;
    // Ordinals start at 0, so with one device 1 is the first that is out of range.
    EXPECT_EQ(api.cuDeviceGet(&device, 1), CUDA_ERROR_INVALID_DEVICE);
    int value = 0;
    EXPECT_EQ(api.cuDeviceGetAttribute(&value, CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED, 0),
              CUDA_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(api.cuDeviceGetAttribute(&value, static_cast<CUdevice_attribute>(9999), 0),
              CUDA_ERROR_INVALID_VALUE);
}

TEST(DriverWithoutInit, AnswersNotInitialised) {
    ControlClient control;
    ASSERT_TRUE(control) << control.error();
    DriverApi api;
    ASSERT_EQ(api.load(control.library()), "");
    // Puts the driver back to its uninitialised state, in case an earlier test in the same process
    // called cuInit.
    control.reset();
    int count = 0;
    EXPECT_EQ(api.cuDeviceGetCount(&count), CUDA_ERROR_NOT_INITIALIZED);
    CUcontext context = nullptr;
    EXPECT_EQ(api.cuDevicePrimaryCtxRetain(&context, 0), CUDA_ERROR_NOT_INITIALIZED);
    int version = 0;
    // The version is answered even before initialisation, unlike the calls above.
    EXPECT_EQ(api.cuDriverGetVersion(&version), CUDA_SUCCESS);
    EXPECT_EQ(version, 12060);
    EXPECT_EQ(api.cuInit(1), CUDA_ERROR_INVALID_VALUE);
}

} // namespace
} // namespace standin::test
