// Streams and events, on a synchronous device and on a deferred one.
#include "platform/driver/tests/driver_fixture.h"

#include <vector>

namespace standin::test {
namespace {

// Checks the order and timing of streams and events by letting launches append numbered tags to a
// log in device memory. Each test runs in both modes: in synchronous mode a launch is done by the
// time the call returns, in deferred mode it stays queued until something synchronises it. The
// fixture sets the mode, loads the kernels and zeroes the log. A test then queues tags,
// synchronises a stream, an event or the context, and reads the log directly, so the order of the
// tags shows the order of the runs.
enum class Mode { synchronous, deferred };

void PrintTo(Mode m, std::ostream* os) {
    *os << (m == Mode::deferred ? "deferred" : "synchronous");
}

class StreamEventTest : public DriverTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        control.set_deferred_default(deferred());
        ASSERT_EQ(api.cuModuleLoad(&module, QEV_TEST_KERNELS), CUDA_SUCCESS);
        ASSERT_EQ(api.cuModuleGetFunction(&append, module, "append_tag"), CUDA_SUCCESS);
        ASSERT_EQ(api.cuModuleGetFunction(&fill, module, "fill_u32"), CUDA_SUCCESS);
        log = alloc(64 * 4);
        // append_tag uses word 0 as the entry count and writes at log[1 + count], so the log has
        // to start at zero. 64 words leave room for 63 tags.
        ASSERT_EQ(api.cuMemsetD8_v2(log, 0, 64 * 4), CUDA_SUCCESS);
    }
    void TearDown() override {
        EXPECT_EQ(api.cuMemFree_v2(log), CUDA_SUCCESS);
        EXPECT_EQ(api.cuModuleUnload(module), CUDA_SUCCESS);
        DriverTest::TearDown();
    }

    bool deferred() const { return GetParam() == Mode::deferred; }

    // A failed ASSERT here leaves this helper, not the test. The launch gets the address of the
    // parameter `value`, which dies on return; this works because the driver takes the argument
    // bytes at the call, even when it runs the kernel later.
    void tag(CUstream stream, std::uint32_t value) {
        void* params[] = {&log, &value};
        ASSERT_EQ(api.cuLaunchKernel(append, 1, 1, 1, 1, 1, 1, 0, stream, params, nullptr),
                  CUDA_SUCCESS);
    }
    void fill_word(CUstream stream, CUdeviceptr word, std::uint32_t value) {
        std::uint32_t n = 1;
        void* params[] = {&word, &value, &n};
        ASSERT_EQ(api.cuLaunchKernel(fill, 1, 1, 1, 1, 1, 1, 0, stream, params, nullptr),
                  CUDA_SUCCESS);
    }
    // The tags as the device holds them now, read without any synchronisation: device memory
    // is host memory.
    std::vector<std::uint32_t> tags_now() const {
        const auto* words = reinterpret_cast<const std::uint32_t*>(log);
        // Two pointers select the vector's range constructor. A log of {2, 1, 2} gives the words
        // from index 1 up to but not including 3, the tags 1 and 2.
        return {words + 1, words + 1 + words[0]};
    }
    CUstream new_stream() {
        CUstream s = nullptr;
        EXPECT_EQ(api.cuStreamCreate(&s, 1), CUDA_SUCCESS);
        return s;
    }
    // Events made with flags 2 are refused by cuEventElapsedTime below; those made with 0 can be
    // timed.
    CUevent new_event(unsigned flags) {
        CUevent e = nullptr;
        EXPECT_EQ(api.cuEventCreate(&e, flags), CUDA_SUCCESS);
        return e;
    }

    CUmodule module = nullptr;
    CUfunction append = nullptr;
    CUfunction fill = nullptr;
    CUdeviceptr log = 0;
};

using Tags = std::vector<std::uint32_t>;

TEST_P(StreamEventTest, WorkRunsInStreamOrderAndWaitsForTheSynchronisation) {
    tag(nullptr, 1);
    tag(nullptr, 2);
    // The parentheses around Tags{1, 2} keep the preprocessor from splitting the macro argument at
    // the comma.
    EXPECT_EQ(tags_now(), deferred() ? Tags{} : (Tags{1, 2}));
    EXPECT_EQ(api.cuStreamQuery(nullptr), deferred() ? CUDA_ERROR_NOT_READY : CUDA_SUCCESS);
    ASSERT_EQ(api.cuStreamSynchronize(nullptr), CUDA_SUCCESS);
    EXPECT_EQ(tags_now(), (Tags{1, 2}));
    EXPECT_EQ(api.cuStreamQuery(nullptr), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, DownloadReturnsOnlyWhenTheDataHasArrived) {
    const CUdeviceptr word = alloc(4);
    fill_word(nullptr, word, 42);
    std::uint32_t host = 0;
    // Although asynchronous by name, the copy must first run the queued fill and return with the
    // word in place, so no synchronisation comes before the check.
    ASSERT_EQ(api.cuMemcpyDtoHAsync_v2(&host, word, 4, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(host, 42u);
    EXPECT_EQ(api.cuMemFree_v2(word), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, UploadTakesTheHostBytesAtTheCall) {
    const CUdeviceptr word = alloc(4);
    std::uint32_t host = 5;
    ASSERT_EQ(api.cuMemcpyHtoDAsync_v2(word, &host, 4, nullptr), CUDA_SUCCESS);
    // Overwritten before anything synchronises; a copy that read the host word later would deliver
    // 6.
    host = 6;
    std::uint32_t back = 0;
    ASSERT_EQ(api.cuMemcpyDtoH_v2(&back, word, 4), CUDA_SUCCESS);
    EXPECT_EQ(back, 5u);
    EXPECT_EQ(api.cuMemFree_v2(word), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, StreamsRunIndependentlyUntilSynchronised) {
    const CUstream a = new_stream();
    const CUstream b = new_stream();
    tag(a, 1);
    tag(b, 2);
    ASSERT_EQ(api.cuStreamSynchronize(b), CUDA_SUCCESS);
    EXPECT_EQ(tags_now(), deferred() ? Tags{2} : (Tags{1, 2}));
    ASSERT_EQ(api.cuCtxSynchronize(), CUDA_SUCCESS);
    // Just the count is checked: on the deferred device b's tag ran first, so the log ends as {2,
    // 1} there.
    EXPECT_EQ(tags_now().size(), 2u);
    EXPECT_EQ(api.cuStreamDestroy_v2(a), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(b), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, WaitOnARecordedEventOrdersTheStreams) {
    const CUstream a = new_stream();
    const CUstream b = new_stream();
    const CUevent done = new_event(2);
    tag(a, 1);
    ASSERT_EQ(api.cuEventRecord(done, a), CUDA_SUCCESS);
    ASSERT_EQ(api.cuStreamWaitEvent(b, done, 0), CUDA_SUCCESS);
    tag(b, 2);
    // Synchronising b alone also has to run a up to the recorded event, so tag 1 comes before tag
    // 2 although a is not synchronised itself.
    ASSERT_EQ(api.cuStreamSynchronize(b), CUDA_SUCCESS);
    EXPECT_EQ(tags_now(), (Tags{1, 2}));
    EXPECT_EQ(api.cuEventDestroy_v2(done), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(a), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(b), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, WaitBeforeTheRecordingDoesNotOrderAnything) {
    // The plug-in's bug this mode is for: the wait comes before the event is recorded, so it
    // waits for nothing. Only the deferred device shows it.
    const CUstream a = new_stream();
    const CUstream b = new_stream();
    const CUevent done = new_event(2);
    ASSERT_EQ(api.cuStreamWaitEvent(b, done, 0), CUDA_SUCCESS);
    tag(a, 1);
    ASSERT_EQ(api.cuEventRecord(done, a), CUDA_SUCCESS);
    tag(b, 2);
    ASSERT_EQ(api.cuStreamSynchronize(b), CUDA_SUCCESS);
    // Synchronising b does not run a, so the deferred log has tag 2 alone until the context is
    // synchronised.
    EXPECT_EQ(tags_now(), deferred() ? Tags{2} : (Tags{1, 2}));
    ASSERT_EQ(api.cuCtxSynchronize(), CUDA_SUCCESS);
    EXPECT_EQ(api.cuEventDestroy_v2(done), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(a), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(b), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, EventCompletesWhenItsStreamReachesIt) {
    const CUevent e = new_event(0);
    EXPECT_EQ(api.cuEventQuery(e), CUDA_SUCCESS) << "never recorded";
    tag(nullptr, 1);
    ASSERT_EQ(api.cuEventRecord(e, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(api.cuEventQuery(e), deferred() ? CUDA_ERROR_NOT_READY : CUDA_SUCCESS);
    ASSERT_EQ(api.cuEventSynchronize(e), CUDA_SUCCESS);
    EXPECT_EQ(api.cuEventQuery(e), CUDA_SUCCESS);
    EXPECT_EQ(tags_now(), Tags{1});
    EXPECT_EQ(api.cuEventDestroy_v2(e), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, ElapsedTimeNeedsTwoCompletedTimingEvents) {
    const CUevent start = new_event(0);
    const CUevent end = new_event(0);
    const CUevent untimed = new_event(2);
    // A negative start value lets the later check for ms >= 0 tell a written result from none.
    float ms = -1;
    EXPECT_EQ(api.cuEventElapsedTime(&ms, start, end), CUDA_ERROR_INVALID_HANDLE) << "not recorded";
    ASSERT_EQ(api.cuEventRecord(start, nullptr), CUDA_SUCCESS);
    tag(nullptr, 1);
    ASSERT_EQ(api.cuEventRecord(end, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(api.cuEventRecord(untimed, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(api.cuEventElapsedTime(&ms, start, end),
              deferred() ? CUDA_ERROR_NOT_READY : CUDA_SUCCESS);
    // start precedes end in the same stream, so waiting for end completes both.
    ASSERT_EQ(api.cuEventSynchronize(end), CUDA_SUCCESS);
    EXPECT_EQ(api.cuEventElapsedTime(&ms, start, end), CUDA_SUCCESS);
    EXPECT_GE(ms, 0.0f);
    EXPECT_EQ(api.cuEventElapsedTime(&ms, start, untimed), CUDA_ERROR_INVALID_HANDLE);
    ASSERT_EQ(api.cuStreamSynchronize(nullptr), CUDA_SUCCESS);
    for (const CUevent e : {start, end, untimed})
        EXPECT_EQ(api.cuEventDestroy_v2(e), CUDA_SUCCESS);
}

TEST_P(StreamEventTest, DestroyedStreamFinishesItsWorkFirst) {
    const CUstream s = new_stream();
    tag(s, 7);
    ASSERT_EQ(api.cuStreamDestroy_v2(s), CUDA_SUCCESS);
    // No synchronisation comes between, so on the deferred device the tag is here because the
    // destroy call ran the queued launch.
    EXPECT_EQ(tags_now(), Tags{7});
}

TEST_P(StreamEventTest, DestroyedAndNeverMadeHandlesAreInvalid) {
    const CUstream s = new_stream();
    const CUevent e = new_event(0);
    ASSERT_EQ(api.cuStreamDestroy_v2(s), CUDA_SUCCESS);
    ASSERT_EQ(api.cuEventDestroy_v2(e), CUDA_SUCCESS);
    // Made-up values test handles that no create call returned, beside s and e, which were valid
    // until destroyed.
    const auto never_stream = reinterpret_cast<CUstream>(0xdead0);
    const auto never_event = reinterpret_cast<CUevent>(0xdead0);
    for (const CUstream bad : {s, never_stream}) {
        EXPECT_EQ(api.cuStreamSynchronize(bad), CUDA_ERROR_INVALID_HANDLE);
        EXPECT_EQ(api.cuStreamDestroy_v2(bad), CUDA_ERROR_INVALID_HANDLE);
    }
    for (const CUevent bad : {e, never_event}) {
        EXPECT_EQ(api.cuEventRecord(bad, nullptr), CUDA_ERROR_INVALID_HANDLE);
        EXPECT_EQ(api.cuEventQuery(bad), CUDA_ERROR_INVALID_HANDLE);
        EXPECT_EQ(api.cuEventDestroy_v2(bad), CUDA_ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(api.cuStreamWaitEvent(nullptr, e, 0), CUDA_ERROR_INVALID_HANDLE);
}

TEST_P(StreamEventTest, WorkOnFreedMemoryIsAnIllegalAddressNotACrash) {
    // Freed on one stream while another still has a launch queued on the memory.
    const CUstream a = new_stream();
    const CUdeviceptr word = alloc(4);
    fill_word(a, word, 1);
    ASSERT_EQ(api.cuMemFreeAsync(word, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(api.cuStreamSynchronize(nullptr), CUDA_SUCCESS);
    // The free ran on the null stream while a's launch was queued, so the deferred launch meets an
    // address that is gone and the error surfaces when a is synchronised. The synchronous launch
    // had already run at the call. The stream can still be destroyed afterwards.
    EXPECT_EQ(api.cuStreamSynchronize(a), deferred() ? CUDA_ERROR_ILLEGAL_ADDRESS : CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(a), CUDA_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamEventTest,
                         ::testing::Values(Mode::synchronous, Mode::deferred),
                         [](const auto& info) {
                             return info.param == Mode::deferred ? "deferred" : "synchronous";
                         });

} // namespace
} // namespace standin::test
