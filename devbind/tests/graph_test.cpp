// Stream capture and graphs. Work queued on a capturing stream is recorded, not run; each launch
// of the instantiated graph runs it once more. Releasing a graph makes no bind and stores its
// failures in the sticky error of the captured stream's context.
#include "devbind/src/driver/result/graph.h"
#include "devbind/src/driver/result/memory.h"
#include "devbind/src/driver/safe/core/function.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/graph.h"
#include "devbind/tests/driver_extras_fixture.h"

#include <gmock/gmock.h>
#include <optional>
#include <vector>

namespace devbind::driver::safe::test {
namespace {

using test::PrintTo;

// The cast is needed because C++ does not convert an integer to an enum implicitly.
constexpr auto kNoFlags = static_cast<sys::CUgraphInstantiate_flags>(0);

// Observes execution through a log in device memory: word 0 counts the tags and the tags follow
// from word 1. A test queues tags, inside a capture or outside, and reads the log to see which
// kernels ran and in what order.
class GraphTest : public ExtrasTest {
protected:
    void SetUp() override {
        ExtrasTest::SetUp();
        context = new_context();
        stream = context->new_stream().unwrap();
        // The module is loaded into the context, and the kernel is then looked up in the module,
        // so this order is fixed.
        module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
        append_tag.emplace(module->load_function("append_tag").unwrap());
        log = result::malloc_sync(kLogWords * 4).unwrap();
        // Word 0 is the count, so the log must start zeroed; leftover bytes would make tags() read
        // a wrong length.
        ASSERT_TRUE(result::memset_d8_sync(log, 0, kLogWords * 4).is_ok());
    }

    // Runs against the order of SetUp, with the context last, since the log, kernel, module and
    // stream all belong to it. One test has already dropped its stream reference, so the reset
    // here may meet an empty one.
    void TearDown() override {
        EXPECT_TRUE(result::memory_free(log).is_ok());
        append_tag.reset();
        module.reset();
        stream.reset();
        context.reset();
        ExtrasTest::TearDown();
    }

    // Queues a kernel on the stream that appends `tag` to the log.
    void queue_tag(std::uint32_t tag) {
        // The driver gets pointers to the values and must read them during the call: `tag` is gone
        // when a captured kernel runs at a later launch.
        void* params[] = {&log, &tag};
        // One block of one thread, so each run appends its tag exactly once.
        ASSERT_EQ(sys::loaded::cuLaunchKernel(append_tag->driver_function(), 1, 1, 1, 1, 1, 1, 0,
                                              stream->driver_stream(), params, nullptr),
                  0);
    }

    // The tags appended so far, once the stream has done its work.
    std::vector<std::uint32_t> tags() {
        // Queued kernels may still be running, so the copy has to wait. synchronize also returns a
        // pending sticky error, so a test that leaves one behind fails here.
        EXPECT_TRUE(stream->synchronize().is_ok());
        std::vector<std::uint32_t> words(kLogWords);
        EXPECT_EQ(sys::loaded::cuMemcpyDtoH_v2(words.data(), log, kLogWords * 4), 0);
        // With words {2, 7, 9, 0, ...} this gives {7, 9}; a count of 0 gives an empty list.
        return {words.begin() + 1, words.begin() + 1 + words[0]};
    }

    // A graph of the stream's work between begin and end.
    template <class Work>
    CudaGraph capture(Work&& work) {
        // `work` runs between begin and end, so what it queues on the stream is recorded only. The
        // final value() requires that the capture produced a graph.
        begin_capture(*stream, sys::CU_STREAM_CAPTURE_MODE_RELAXED).unwrap();
        work();
        return end_capture(*stream, kNoFlags).unwrap().value();
    }

    // 16 words are 64 bytes: the count and room for 15 tags. A test that appends more would run
    // past the log.
    static constexpr std::size_t kLogWords = 16;
    CountedRef<CudaContext> context;
    CountedRef<CudaStream> stream;
    CountedRef<CudaModule> module;
    std::optional<CudaFunction> append_tag;
    // A raw device pointer with no owner; TearDown frees it.
    sys::CUdeviceptr log = 0;
};

TEST_F(GraphTest, CapturedWorkRunsAtEveryLaunchAndNotAtCapture) {
    EXPECT_EQ(capture_status(*stream).unwrap(), sys::CU_STREAM_CAPTURE_STATUS_NONE);
    ASSERT_TRUE(begin_capture(*stream, sys::CU_STREAM_CAPTURE_MODE_RELAXED).is_ok());
    EXPECT_EQ(capture_status(*stream).unwrap(), sys::CU_STREAM_CAPTURE_STATUS_ACTIVE);
    queue_tag(7);
    queue_tag(9);
    std::optional<CudaGraph> graph = end_capture(*stream, kNoFlags).unwrap();
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(capture_status(*stream).unwrap(), sys::CU_STREAM_CAPTURE_STATUS_NONE);
    // Both kernels were queued before this point, yet the log is empty.
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{}));

    ASSERT_TRUE(graph->launch().is_ok());
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{7, 9}));
    ASSERT_TRUE(graph->launch().is_ok());
    // The log is never cleared between launches, so the second run adds its tags after the first.
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{7, 9, 7, 9}));
}

TEST_F(GraphTest, WorkAfterTheCaptureRunsAtOnce) {
    CudaGraph graph = capture([&] { queue_tag(1); });
    queue_tag(2);
    // The capture has ended, so tag 2 ran straight away, while tag 1 waits for the launch and
    // lands behind it.
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{2}));
    ASSERT_TRUE(graph.launch().is_ok());
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{2, 1}));
}

TEST_F(GraphTest, EndCaptureInstantiatesWithTheGivenFlags) {
    begin_capture(*stream, sys::CU_STREAM_CAPTURE_MODE_GLOBAL).unwrap();
    clear_trace();
    auto graph = end_capture(*stream, sys::CUDA_GRAPH_INSTANTIATE_FLAG_AUTO_FREE_ON_LAUNCH);
    ASSERT_TRUE(graph.is_ok());
    const std::vector<standin::TracedCall> trace = control.trace();
    // The first of the three is the bind, so the entries checked below start at index 1.
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].entry_point, "cuStreamEndCapture");
    EXPECT_EQ(trace[2].entry_point, "cuGraphInstantiateWithFlags");
    // The trace holds the arguments as text with the flags last; this flag has the value 1.
    EXPECT_THAT(trace[2].arguments, ::testing::EndsWith(", 1"));
}

TEST_F(GraphTest, AFailedInstantiationDestroysTheCapturedGraph) {
    begin_capture(*stream, sys::CU_STREAM_CAPTURE_MODE_RELAXED).unwrap();
    queue_tag(3);
    ASSERT_TRUE(control.inject_nth("cuGraphInstantiateWithFlags", 1, 2));
    clear_trace();
    auto graph = end_capture(*stream, kNoFlags);
    ASSERT_TRUE(graph.is_err());
    EXPECT_EQ(graph.err()->code(), 2u);
    // By the time instantiation fails the capture has already produced a graph that nothing else
    // owns, so end_capture has to destroy it before returning the error.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuStreamEndCapture",
                              "cuGraphInstantiateWithFlags", "cuGraphDestroy"}));
    EXPECT_EQ(control.live().graphs, 0u);
    EXPECT_EQ(take_sticky(*context), 0u);
}

TEST_F(GraphTest, ACaptureWithoutAGraphGivesNoCudaGraph) {
    // Nothing is queued in this capture, and with this setting the driver reports success with a
    // null graph.
    control.set_empty_capture_gives_null_graph(true);
    begin_capture(*stream, sys::CU_STREAM_CAPTURE_MODE_RELAXED).unwrap();
    clear_trace();
    auto graph = end_capture(*stream, kNoFlags);
    ASSERT_TRUE(graph.is_ok());
    // A null graph counts as success without a value, not as an error, and there is nothing to
    // instantiate or destroy.
    EXPECT_FALSE(graph.ok()->has_value());
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuStreamEndCapture"}));
}

TEST_F(GraphTest, CaptureOperationsStopAtAPendingStickyError) {
    context->record_error(DriverError(700u));
    clear_trace();
    auto begun = begin_capture(*stream, sys::CU_STREAM_CAPTURE_MODE_RELAXED);
    ASSERT_TRUE(begun.is_err());
    EXPECT_EQ(begun.err()->code(), 700u);
    EXPECT_EQ(calls(), Calls{});
    // The status query succeeds because begin_capture took the code when it returned it, and the
    // stream was never put into capture.
    EXPECT_EQ(capture_status(*stream).unwrap(), sys::CU_STREAM_CAPTURE_STATUS_NONE);
}

TEST_F(GraphTest, LaunchBindsTheStreamsContextFirst) {
    CudaGraph graph = capture([&] { queue_tag(5); });
    unbind_thread();
    clear_trace();
    ASSERT_TRUE(graph.launch().is_ok());
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuCtxSetCurrent", "cuGraphLaunch"}));

    // The second half: the launch returns the pending code before any driver call, not even a
    // bind. The log read at the end therefore shows tag 5 once.
    context->record_error(DriverError(700u));
    clear_trace();
    auto launched = graph.launch();
    ASSERT_TRUE(launched.is_err());
    EXPECT_EQ(launched.err()->code(), 700u);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{5}));
}

TEST_F(GraphTest, ReleaseDestroysTheInstanceThenTheGraphThenGivesTheStreamBack) {
    std::optional<CudaGraph> graph = capture([&] { queue_tag(1); });
    // The graph holds the last reference to the stream.
    stream.reset();
    unbind_thread();
    clear_trace();
    graph.reset();
    // The instance goes before the graph it was made from, and the stream reference is dropped
    // last. That reference is what leads to the context where a failed destroy is stored.
    EXPECT_EQ(calls(), (Calls{"cuGraphExecDestroy", "cuGraphDestroy",
                              // the stream's release binds, the graph's does not
                              "cuCtxGetCurrent", "cuCtxSetCurrent", "cuStreamDestroy_v2"}));
    EXPECT_EQ(control.live().streams, 0u);
}

// A failed destroy goes to the sticky error of the stream's context, the latest one winning, and
// the release still makes its other calls.
struct FailedDestroyCase {
    const char* name;
    // Entry point and code; the first call of each entry point fails with that code.
    std::vector<std::pair<const char*, std::uint32_t>> failures;
    std::uint32_t sticky;
};

// The graph is destroyed after the instance, so in the last row 401 replaces 400.
const FailedDestroyCase kFailedDestroys[] = {
    {"the instance", {{"cuGraphExecDestroy", 400}}, 400},
    {"the graph", {{"cuGraphDestroy", 401}}, 401},
    {"both", {{"cuGraphExecDestroy", 400}, {"cuGraphDestroy", 401}}, 401},
};

class FailedDestroy : public GraphTest, public ::testing::WithParamInterface<FailedDestroyCase> {};

TEST_P(FailedDestroy, LandsInTheStickySlot) {
    std::optional<CudaGraph> graph = capture([&] { queue_tag(1); });
    // Saved before the release, since the injected failures leave these objects alive and the test
    // has to destroy them at the end.
    const sys::CUgraph driver_graph = graph->driver_graph();
    const sys::CUgraphExec driver_exec = graph->driver_graph_exec();
    for (const auto& [entry_point, code] : GetParam().failures) {
        ASSERT_TRUE(control.inject_nth(entry_point, 1, code));
    }
    clear_trace();
    graph.reset();
    // Both calls are made in all three rows; a failed instance destroy does not keep the graph
    // from being destroyed.
    EXPECT_EQ(calls(), (Calls{"cuGraphExecDestroy", "cuGraphDestroy"}));

    // The next operation that checks returns the code, once.
    auto synchronized = stream->synchronize();
    ASSERT_TRUE(synchronized.is_err());
    EXPECT_EQ(synchronized.err()->code(), GetParam().sticky);
    // The first synchronize handed the code out and cleared it.
    EXPECT_TRUE(stream->synchronize().is_ok());

    // What the failed calls left alive.
    control.clear_faults();
    (void)result::graph::exec_destroy(driver_exec);
    (void)result::graph::destroy(driver_graph);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedDestroy, ::testing::ValuesIn(kFailedDestroys), kRowName);

TEST_F(GraphTest, MoveAssignmentReleasesTheTargetsGraph) {
    CudaGraph target = capture([&] { queue_tag(1); });
    CudaGraph source = capture([&] { queue_tag(2); });
    const sys::CUgraphExec moved = source.driver_graph_exec();
    target = std::move(source);
    EXPECT_EQ(target.driver_graph_exec(), moved);
    // The target's first instance was destroyed by the assignment, and the moved-from graph holds
    // neither instance nor stream to release again.
    EXPECT_EQ(control.live().graph_execs, 1u);
    EXPECT_EQ(source.driver_graph_exec(), nullptr);
    EXPECT_FALSE(source.stream());
    ASSERT_TRUE(target.launch().is_ok());
    // Tag 2 comes from the source's capture; had the target kept its own graph, the log would show
    // 1.
    EXPECT_EQ(tags(), (std::vector<std::uint32_t>{2}));
}

} // namespace
} // namespace devbind::driver::safe::test
