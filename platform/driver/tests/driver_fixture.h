#pragma once
// A test with the stand-in driver opened through LD_LIBRARY_PATH, reset, initialised and with
// device 0's primary context current; at its end nothing the test made may be left alive.
#include "platform/driver/control_client.h"
#include "platform/driver/driver_api.h"

#include <gtest/gtest.h>

namespace standin::test {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control) << control.error();
        const std::string missing = api.load(control.library());
        ASSERT_EQ(missing, "") << "not exported";
        control.reset();
        ASSERT_EQ(api.cuInit(0), CUDA_SUCCESS);
        ASSERT_EQ(api.cuDevicePrimaryCtxRetain(&context, 0), CUDA_SUCCESS);
        ASSERT_EQ(api.cuCtxSetCurrent(context), CUDA_SUCCESS);
    }

    void TearDown() override {
        if (!context)
            return;
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.allocations, 0u) << "allocations left";
        EXPECT_EQ(live.streams, 0u) << "streams left";
        EXPECT_EQ(live.events, 0u) << "events left";
        EXPECT_EQ(live.modules, 0u) << "modules left";
        control.clear_faults();
        EXPECT_EQ(api.cuDevicePrimaryCtxRelease_v2(0), CUDA_SUCCESS);
        EXPECT_EQ(control.live().contexts, 0u) << "context retains left";
        control.reset();
    }

    CUdeviceptr alloc(std::size_t bytes) {
        CUdeviceptr p = 0;
        EXPECT_EQ(api.cuMemAlloc_v2(&p, bytes), CUDA_SUCCESS);
        return p;
    }

    // The last traced call, for its result and detail.
    TracedCall last_call() const {
        const std::vector<TracedCall> calls = control.trace();
        return calls.empty() ? TracedCall{} : calls.back();
    }

    ControlClient control;
    DriverApi api;
    CUcontext context = nullptr;
};

} // namespace standin::test
