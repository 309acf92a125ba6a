// Stream capture and graphs: what a capture records, which streams may capture, and that an
// instance keeps its own copy of the work.
#include "platform/driver/tests/driver_fixture.h"

#include <vector>

namespace standin::test {
namespace {

// Captures work given to a stream into a graph, makes an executable instance of it and launches
// that, checking at each step whether memory has changed. While a capture is open the work is only
// recorded, so nothing runs until an instance is launched. The instance does not need its graph
// any more once made, and each of the two must be destroyed separately. Teardown destroys the
// stream and then expects no graph or instance to be left.
class CaptureTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(api.cuStreamCreate(&stream, 1), CUDA_SUCCESS);
    }

    void TearDown() override {
        EXPECT_EQ(api.cuStreamDestroy_v2(stream), CUDA_SUCCESS);
        EXPECT_EQ(control.live().graphs, 0u);
        EXPECT_EQ(control.live().graph_execs, 0u);
        DriverTest::TearDown();
    }

    unsigned char byte_at(CUdeviceptr address) {
        // Work may still wait in the stream's queue, so it is finished before the byte is read.
        EXPECT_EQ(api.cuStreamSynchronize(stream), CUDA_SUCCESS);
        unsigned char byte = 0;
        EXPECT_EQ(api.cuMemcpyDtoH_v2(&byte, address, 1), CUDA_SUCCESS);
        return byte;
    }

    // A graph of one fill of `bytes` with `value`, captured on the stream.
    CUgraph capture_fill(CUdeviceptr bytes, unsigned char value) {
        EXPECT_EQ(api.cuStreamBeginCapture_v2(stream, CU_STREAM_CAPTURE_MODE_GLOBAL), CUDA_SUCCESS);
        // Recorded and not run, because the capture is open. It covers 16 bytes, so `bytes` must
        // point to at least that many.
        EXPECT_EQ(api.cuMemsetD8Async(bytes, value, 16, stream), CUDA_SUCCESS);
        CUgraph graph = nullptr;
        EXPECT_EQ(api.cuStreamEndCapture(stream, &graph), CUDA_SUCCESS);
        return graph;
    }

    CUstream stream = nullptr;
};

TEST_F(CaptureTest, AnInstanceRunsTheCapturedWorkAfterItsGraphIsGone) {
    const CUdeviceptr a = alloc(16);
    // Gives the bytes a known value, so that a fill run too early, during the capture, would show.
    ASSERT_EQ(api.cuMemsetD8_v2(a, 0, 16), CUDA_SUCCESS);
    const CUgraph graph = capture_fill(a, 0x5a);
    EXPECT_EQ(byte_at(a), 0);
    CUgraphExec exec = nullptr;
    ASSERT_EQ(api.cuGraphInstantiateWithFlags(&exec, graph, 0), CUDA_SUCCESS);
    // Destroyed before the launch on purpose: the launch must work from the instance's own copy.
    ASSERT_EQ(api.cuGraphDestroy(graph), CUDA_SUCCESS);
    ASSERT_EQ(api.cuGraphLaunch(exec, stream), CUDA_SUCCESS);
    EXPECT_EQ(byte_at(a), 0x5a);
    EXPECT_EQ(api.cuGraphExecDestroy(exec), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFree_v2(a), CUDA_SUCCESS);
}

TEST_F(CaptureTest, ALaunchOnADeferredStreamWaitsInItsQueue) {
    const CUdeviceptr a = alloc(16);
    ASSERT_EQ(api.cuMemsetD8_v2(a, 0, 16), CUDA_SUCCESS);
    const CUgraph graph = capture_fill(a, 7);
    CUgraphExec exec = nullptr;
    ASSERT_EQ(api.cuGraphInstantiateWithFlags(&exec, graph, 0), CUDA_SUCCESS);
    // Deferred only after the capture, so that it is the launch itself that has to wait.
    ASSERT_TRUE(control.set_stream_deferred(stream, true));
    ASSERT_EQ(api.cuGraphLaunch(exec, stream), CUDA_SUCCESS);
    // The query reports the waiting work without running it; the synchronisation in byte_at is
    // what runs it.
    EXPECT_EQ(api.cuStreamQuery(stream), CUDA_ERROR_NOT_READY);
    EXPECT_EQ(byte_at(a), 7);
    EXPECT_EQ(api.cuGraphExecDestroy(exec), CUDA_SUCCESS);
    EXPECT_EQ(api.cuGraphDestroy(graph), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFree_v2(a), CUDA_SUCCESS);
}

TEST_F(CaptureTest, TheDriverRefusesMisuse) {
    CUgraph graph = nullptr;
    CUgraphExec exec = nullptr;
    CUstreamCaptureStatus status{};
    // The legacy stream cannot capture.
    EXPECT_EQ(api.cuStreamBeginCapture_v2(nullptr, CU_STREAM_CAPTURE_MODE_GLOBAL),
              CUDA_ERROR_STREAM_CAPTURE_UNSUPPORTED);
    EXPECT_EQ(api.cuStreamEndCapture(stream, &graph), CUDA_ERROR_ILLEGAL_STATE);
    ASSERT_EQ(api.cuStreamBeginCapture_v2(stream, CU_STREAM_CAPTURE_MODE_GLOBAL), CUDA_SUCCESS);
    // The second begin is refused without ending the first capture, which is why the end below
    // still succeeds.
    EXPECT_EQ(api.cuStreamBeginCapture_v2(stream, CU_STREAM_CAPTURE_MODE_GLOBAL),
              CUDA_ERROR_ILLEGAL_STATE);
    // Asks about the legacy stream, which reports no capture although `stream` has one open.
    EXPECT_EQ(api.cuStreamIsCapturing(nullptr, &status), CUDA_SUCCESS);
    EXPECT_EQ(status, CU_STREAM_CAPTURE_STATUS_NONE);
    // A capture with no work in it still gives a graph, which has to be destroyed.
    ASSERT_EQ(api.cuStreamEndCapture(stream, &graph), CUDA_SUCCESS);
    EXPECT_EQ(api.cuGraphInstantiateWithFlags(&exec, graph, 0x10), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(api.cuGraphDestroy(graph), CUDA_SUCCESS);
    EXPECT_EQ(api.cuGraphDestroy(graph), CUDA_ERROR_INVALID_VALUE);
    // The handle is stale by now. Neither attempt made an instance, so `exec` needs no release.
    EXPECT_EQ(api.cuGraphInstantiateWithFlags(&exec, graph, 0), CUDA_ERROR_INVALID_VALUE);
}

} // namespace
} // namespace standin::test
