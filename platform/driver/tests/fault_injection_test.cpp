// Each form of fault injection.
#include "platform/driver/tests/driver_fixture.h"

namespace standin::test {
namespace {

// Makes chosen driver calls fail on demand and checks which calls are hit, which are spared and
// what the trace says about them. A fault names an entry point and a result, hits either the nth
// call or every call, and may be narrowed to one stream or function. Setup loads the test kernels
// and makes a stream, so tests can launch with and without a match. Teardown clears the faults
// before it cleans up, because a fault still in force could make the cleanup calls fail.
class FaultInjectionTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(api.cuModuleLoad(&module, QEV_TEST_KERNELS), CUDA_SUCCESS);
        ASSERT_EQ(api.cuModuleGetFunction(&no_arguments, module, "no_arguments"), CUDA_SUCCESS);
        ASSERT_EQ(api.cuModuleGetFunction(&fill, module, "fill_u32"), CUDA_SUCCESS);
        ASSERT_EQ(api.cuStreamCreate(&stream, 1), CUDA_SUCCESS);
    }
    void TearDown() override {
        control.clear_faults();
        // The stream and module go before the base teardown, which expects none of either to be
        // left.
        EXPECT_EQ(api.cuStreamDestroy_v2(stream), CUDA_SUCCESS);
        EXPECT_EQ(api.cuModuleUnload(module), CUDA_SUCCESS);
        DriverTest::TearDown();
    }
    // Launches one thread of one block, on the legacy stream when `s` is null. A test that
    // launches `fill` must first set `scratch` to an allocation of at least 4 bytes.
    CUresult launch(CUfunction f, CUstream s) {
        // fill_u32 gets one word of a scratch buffer; no_arguments nothing.
        if (f == fill) {
            std::uint32_t value = 1, n = 1;
            // The driver takes the address of each argument, not its value, in the order of the
            // kernel's parameters.
            void* params[] = {&scratch, &value, &n};
            return api.cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, s, params, nullptr);
        }
        return api.cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, s, nullptr, nullptr);
    }

    CUmodule module = nullptr;
    CUfunction no_arguments = nullptr;
    CUfunction fill = nullptr;
    CUstream stream = nullptr;
    CUdeviceptr scratch = 0;
};

TEST_F(FaultInjectionTest, NthCallFailsOnce) {
    ASSERT_TRUE(control.inject_nth("cuMemAlloc_v2", 2, CUDA_ERROR_OUT_OF_MEMORY));
    CUdeviceptr p[3] = {};
    EXPECT_EQ(api.cuMemAlloc_v2(&p[0], 8), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemAlloc_v2(&p[1], 8), CUDA_ERROR_OUT_OF_MEMORY);
    // The output is untouched, so there is nothing to free for this slot.
    EXPECT_EQ(p[1], 0u) << "a hit call does nothing";
    EXPECT_EQ(api.cuMemAlloc_v2(&p[2], 8), CUDA_SUCCESS);
    // Three allocations were made and the second was hit, so it is the last but one in the trace.
    // This must be read before the frees below add calls of their own.
    const TracedCall hit = control.trace().at(control.trace().size() - 2);
    EXPECT_TRUE(hit.injected);
    EXPECT_EQ(hit.result, CUDA_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(api.cuMemFree_v2(p[0]), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFree_v2(p[2]), CUDA_SUCCESS);
}

TEST_F(FaultInjectionTest, EveryCallFailsUntilCleared) {
    ASSERT_TRUE(control.inject_every("cuStreamSynchronize", CUDA_ERROR_LAUNCH_FAILED));
    EXPECT_EQ(api.cuStreamSynchronize(stream), CUDA_ERROR_LAUNCH_FAILED);
    // With no match given, the fault hits the legacy stream as well as the made one.
    EXPECT_EQ(api.cuStreamSynchronize(nullptr), CUDA_ERROR_LAUNCH_FAILED);
    control.clear_faults();
    EXPECT_EQ(api.cuStreamSynchronize(stream), CUDA_SUCCESS);
}

TEST_F(FaultInjectionTest, MatchingAStreamHitsOnlyThatStream) {
    // The 0 after the mode is the call number, which has no part in a fault that hits every call.
    ASSERT_TRUE(
        control.inject({"cuLaunchKernel", CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES,
                        QEV_STANDIN_EVERY_CALL, 0, QEV_STANDIN_MATCH_STREAM, stream, nullptr}));
    EXPECT_EQ(launch(no_arguments, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(launch(no_arguments, stream), CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES);
}

TEST_F(FaultInjectionTest, MatchingTheLegacyStreamByNullHandle) {
    // Here a null handle selects the legacy stream and does not mean any stream. The call on
    // `stream` is not counted, so the first null call is number 1 and fails, and the next passes
    // because the fault is spent.
    ASSERT_TRUE(control.inject({"cuStreamSynchronize", CUDA_ERROR_UNKNOWN, QEV_STANDIN_NTH_CALL, 1,
                                QEV_STANDIN_MATCH_STREAM, nullptr, nullptr}));
    EXPECT_EQ(api.cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamSynchronize(nullptr), CUDA_ERROR_UNKNOWN);
    EXPECT_EQ(api.cuStreamSynchronize(nullptr), CUDA_SUCCESS);
}

TEST_F(FaultInjectionTest, MatchingAFunctionByHandleOrByName) {
    scratch = alloc(4);
    for (const qev_standin_fault& fault :
         {qev_standin_fault{"cuLaunchKernel", CUDA_ERROR_LAUNCH_FAILED, QEV_STANDIN_EVERY_CALL, 0,
                            QEV_STANDIN_MATCH_FUNCTION, fill, nullptr},
          qev_standin_fault{"cuLaunchKernel", CUDA_ERROR_LAUNCH_FAILED, QEV_STANDIN_EVERY_CALL, 0,
                            QEV_STANDIN_MATCH_FUNCTION_NAME, nullptr, "fill_u32"}}) {
        // Without this, the fault by handle from the first round would still be in force and the
        // round by name would pass even if names were never matched.
        control.clear_faults();
        ASSERT_TRUE(control.inject(fault));
        EXPECT_EQ(launch(no_arguments, nullptr), CUDA_SUCCESS);
        EXPECT_EQ(launch(fill, nullptr), CUDA_ERROR_LAUNCH_FAILED);
    }
    EXPECT_EQ(api.cuMemFree_v2(scratch), CUDA_SUCCESS);
}

TEST_F(FaultInjectionTest, NthCountsOnlyMatchingCalls) {
    // The launches below run as no_arguments (count 1), fill (not counted), no_arguments (count 2,
    // fails) and no_arguments (count 3, passes). Were every launch counted, the fill would fail
    // instead.
    ASSERT_TRUE(control.inject({"cuLaunchKernel", CUDA_ERROR_LAUNCH_FAILED, QEV_STANDIN_NTH_CALL, 2,
                                QEV_STANDIN_MATCH_FUNCTION_NAME, nullptr, "no_arguments"}));
    scratch = alloc(4);
    EXPECT_EQ(launch(no_arguments, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(launch(fill, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(launch(no_arguments, nullptr), CUDA_ERROR_LAUNCH_FAILED);
    EXPECT_EQ(launch(no_arguments, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFree_v2(scratch), CUDA_SUCCESS);
}

TEST_F(FaultInjectionTest, ErrorStringCanBeMadeToFail) {
    const char* text = nullptr;
    ASSERT_EQ(api.cuGetErrorString(CUDA_ERROR_OUT_OF_MEMORY, &text), CUDA_SUCCESS);
    EXPECT_STREQ(text, "out of memory");
    ASSERT_TRUE(control.inject_every("cuGetErrorString", CUDA_ERROR_INVALID_VALUE));
    // Set back to null so that the check below can tell whether the failed call wrote to it.
    text = nullptr;
    EXPECT_EQ(api.cuGetErrorString(CUDA_ERROR_OUT_OF_MEMORY, &text), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(text, nullptr);
    const char* name = nullptr;
    // Only the named entry point is hit; the related lookup of the name still answers.
    EXPECT_EQ(api.cuGetErrorName(CUDA_ERROR_OUT_OF_MEMORY, &name), CUDA_SUCCESS);
    EXPECT_STREQ(name, "CUDA_ERROR_OUT_OF_MEMORY");
}

TEST_F(FaultInjectionTest, IncompleteDescriptionsAreRefused) {
    EXPECT_FALSE(control.inject_nth("cuMemAlloc_v2", 0, 2)) << "no call is the 0th";
    EXPECT_FALSE(control.inject_every("cuMemAlloc_v2", 0)) << "success is no fault";
    // A match by function name needs a name, and here it is null.
    EXPECT_FALSE(control.inject({"cuLaunchKernel", 1, QEV_STANDIN_EVERY_CALL, 0,
                                 QEV_STANDIN_MATCH_FUNCTION_NAME, nullptr, nullptr}));
}

TEST_F(FaultInjectionTest, TraceRecordsArgumentsAndResults) {
    // Drops the calls made by setup, so that the trace holds exactly the three below.
    control.trace_clear();
    CUdeviceptr p = 0;
    ASSERT_EQ(api.cuMemAlloc_v2(&p, 4096), CUDA_SUCCESS);
    // A free inside the allocation is refused but still traced, and the allocation stays alive for
    // the real free that follows.
    EXPECT_EQ(api.cuMemFree_v2(p + 1), CUDA_ERROR_INVALID_VALUE);
    ASSERT_EQ(api.cuMemFree_v2(p), CUDA_SUCCESS);
    const std::vector<TracedCall> calls = control.trace();
    ASSERT_EQ(calls.size(), 3u);
    char pointer[32];
    // The trace writes pointers as %p does, so the expected text is built the same way; device
    // addresses appear as decimal integers.
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&p));
    EXPECT_EQ(calls[0].entry_point, "cuMemAlloc_v2");
    EXPECT_EQ(calls[0].arguments, std::string(pointer) + ", 4096");
    EXPECT_EQ(calls[1].arguments, std::to_string(p + 1));
    EXPECT_EQ(calls[1].result, CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(calls[2].result, CUDA_SUCCESS);
}

} // namespace
} // namespace standin::test
