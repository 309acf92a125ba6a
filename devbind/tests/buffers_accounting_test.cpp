// The accounting of tracked device memory: the context's count and the exported counter after
// allocations and releases, and nothing left behind by an operation that fails part-way.
#include "devbind/tests/buffers_fixture.h"

#include <cstdint>
#include <optional>

namespace devbind::driver::safe::test {
namespace {

// One step of a sequence, then the context's count and the exported counter's change since the
// start, both in bytes.
struct Step {
    // The kind decides how `amount` is read; enable_tracking ignores it.
    enum Kind { allocate, allocate_words, release, enable_tracking } kind;
    std::uint64_t amount; // bytes or four-byte words to allocate; index of the buffer to release
    std::uint64_t tracked;
    std::uint64_t exported;
};

// One row of the table: the steps run in order on a fresh context, and both counts are checked
// after each step, not only at the end.
struct SequenceCase {
    const char* name;
    bool tracking_from_start;
    std::vector<Step> steps;
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.name;
}

// In the second row 100 and 50 bytes make 150, releasing buffer 0 leaves 50, and 25 words of four
// bytes bring it back to 150. Buffer 2 is those words, since the index counts allocations of both
// kinds. In the last row the 400 bytes were allocated before tracking began, so their release
// meets a count of 100 and must stop at 0.
const SequenceCase kSequences[] = {
    {"tracking off moves nothing",
     false,
     {{Step::allocate, 100, 0, 0},
      {Step::allocate, 50, 0, 0},
      {Step::release, 0, 0, 0},
      {Step::release, 1, 0, 0}}},
    {"tracking on accounts every allocation and release",
     true,
     {{Step::allocate, 100, 100, 100},
      {Step::allocate, 50, 150, 150},
      {Step::release, 0, 50, 50},
      {Step::allocate_words, 25, 150, 150},
      {Step::release, 2, 50, 50},
      {Step::release, 1, 0, 0}}},
    {"a release while the count is 0 subtracts nothing",
     false,
     {{Step::allocate, 100, 0, 0}, {Step::enable_tracking, 0, 0, 0}, {Step::release, 0, 0, 0}}},
    // The count must not wrap below zero: a wrapped count would end every later allocation at
    // the limit.
    {"a release larger than the count empties it",
     false,
     {{Step::allocate, 400, 0, 0},
      {Step::enable_tracking, 0, 0, 0},
      {Step::allocate, 100, 100, 100},
      {Step::release, 0, 0, 0},
      {Step::release, 1, 0, 0}}},
};

class Accounting : public BuffersTest, public ::testing::WithParamInterface<SequenceCase> {};

// Replays one row against a new context. The buffers are declared after the context and the
// stream, so any still held when the test ends are destroyed before them.
TEST_P(Accounting, CountsFollowAllocationsAndReleases) {
    auto context = new_context();
    if (GetParam().tracking_from_start) {
        context->enable_memory_tracking(0);
    }
    auto stream = context->default_stream();
    // The exported counter is a global that outlives a single test, so the steps are compared with
    // its change from here rather than with its absolute value.
    const std::uint64_t exported_at_start = exported_device_bytes();
    std::vector<std::optional<CudaSlice<std::uint8_t>>> bytes;
    std::vector<std::optional<CudaSlice<std::uint32_t>>> words; // indexed alongside `bytes`
    int index = 0;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::allocate:
            // Each allocation adds an entry to both vectors, one of them empty, so that a single
            // index finds the buffer whichever element type it has.
            bytes.emplace_back(alloc<std::uint8_t>(*stream, step.amount).unwrap());
            words.emplace_back();
            break;
        case Step::allocate_words:
            bytes.emplace_back();
            words.emplace_back(alloc<std::uint32_t>(*stream, step.amount).unwrap());
            break;
        case Step::release:
            // Resetting an empty optional does nothing, so both vectors can be reset without
            // knowing which one holds the buffer. The entry itself stays, which keeps the later
            // indices valid.
            bytes.at(step.amount).reset();
            words.at(step.amount).reset();
            break;
        case Step::enable_tracking:
            context->enable_memory_tracking(0);
            break;
        }
        EXPECT_EQ(tracked_bytes(context), step.tracked) << "step " << index;
        EXPECT_EQ(exported_device_bytes() - exported_at_start, step.exported) << "step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Accounting, ::testing::ValuesIn(kSequences), kRowName);

// An operation that fails part-way returns the failing call's code and gives back everything it
// took: device memory, events and accounting.
struct FailureCase {
    const char* name;
    // Which buffer operation the test runs while the fault is armed.
    enum Operation { alloc_op, alloc_zeros_op, memcpy_stod_op, clone_dtod_op } operation;
    const char* entry_point;
    // Which call of `entry_point` fails, counted from 1. An allocation creates its read event
    // first and its write event second, so 2 on cuEventCreate fails with one event already made
    // that has to be given back.
    std::uint64_t nth;
    // False makes the device report no memory pools, which moves the allocation from
    // cuMemAllocAsync to cuMemAlloc_v2.
    bool pools = true;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows fail at successively later points, from binding the context to the copy itself, so that
// each amount of work already done has to be undone. The fill, upload and device copy rows fail
// after the new buffer exists, the event rows while it is still being put together.
const FailureCase kFailures[] = {
    {"stream-ordered allocation", FailureCase::alloc_op, "cuMemAllocAsync", 1},
    {"allocation without memory pools", FailureCase::alloc_op, "cuMemAlloc_v2", 1, false},
    {"read event", FailureCase::alloc_op, "cuEventCreate", 1},
    {"write event", FailureCase::alloc_op, "cuEventCreate", 2},
    {"write event without memory pools", FailureCase::alloc_op, "cuEventCreate", 2, false},
    {"bind", FailureCase::alloc_op, "cuCtxGetCurrent", 1},
    {"fill", FailureCase::alloc_zeros_op, "cuMemsetD8Async", 1},
    {"event inside the fill's allocation", FailureCase::alloc_zeros_op, "cuEventCreate", 2},
    {"upload", FailureCase::memcpy_stod_op, "cuMemcpyHtoDAsync_v2", 1},
    {"device copy", FailureCase::clone_dtod_op, "cuMemcpyDtoDAsync_v2", 1},
};

class FailedOperation : public BuffersTest, public ::testing::WithParamInterface<FailureCase> {};

constexpr std::uint32_t kInjected = 2; // CUDA_ERROR_OUT_OF_MEMORY

// Takes a baseline, makes one driver call fail inside the operation, and then expects every count
// to be back at the baseline with the injected code returned to the caller.
TEST_P(FailedOperation, LeavesNoMemoryEventsOrAccountingBehind) {
    const FailureCase& c = GetParam();
    if (!c.pools) {
        // Set before the context is made, so that anything which reads the attribute during set-up
        // already sees the device without pools.
        ASSERT_TRUE(control.set_attribute(0, sys::CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED, 0));
    }
    auto context = new_context();
    context->enable_memory_tracking(0);
    auto stream = context->default_stream();
    const std::vector<std::uint32_t> host(16, 7);
    // Made before the baseline is taken, so its 16 words, 64 bytes, are part of both the earlier
    // and the later counts.
    auto source = memcpy_stod(*stream, host).unwrap(); // only the device copy uses it
    const qev_standin_counts live_before = control.live();
    const std::uint64_t tracked_before = tracked_bytes(context);
    const std::uint64_t exported_before = exported_device_bytes();

    // Armed only after the set-up, whose own allocation, event and copy calls would otherwise meet
    // the fault.
    ASSERT_TRUE(control.inject_nth(c.entry_point, c.nth, kInjected));
    // The error is copied out because `made` ends with its if statement. A buffer from an
    // unexpected success is released there as well.
    std::optional<DriverError> error;
    switch (c.operation) {
    case FailureCase::alloc_op:
        if (auto made = alloc<std::uint32_t>(*stream, 16); made.is_err()) {
            error = *made.err();
        }
        break;
    case FailureCase::alloc_zeros_op:
        if (auto made = alloc_zeros<std::uint32_t>(*stream, 16); made.is_err()) {
            error = *made.err();
        }
        break;
    case FailureCase::memcpy_stod_op:
        if (auto made = memcpy_stod(*stream, host); made.is_err()) {
            error = *made.err();
        }
        break;
    case FailureCase::clone_dtod_op:
        if (auto made = clone_dtod(*stream, source); made.is_err()) {
            error = *made.err();
        }
        break;
    }
    // Cleared before anything else runs, so that a fault which was not used up cannot hit the
    // calls below.
    control.clear_faults();
    ASSERT_TRUE(error.has_value()) << "the operation reported success";
    EXPECT_EQ(error->code(), kInjected);
    // Work still queued on the stream is run before counting, so that a free which is only waiting
    // there is not taken for a leak.
    run_queued(*stream);
    const qev_standin_counts live_after = control.live();
    EXPECT_EQ(live_after.allocations, live_before.allocations);
    EXPECT_EQ(live_after.device_bytes, live_before.device_bytes);
    EXPECT_EQ(live_after.events, live_before.events);
    EXPECT_EQ(tracked_bytes(context), tracked_before);
    EXPECT_EQ(exported_device_bytes(), exported_before);
    EXPECT_EQ(take_sticky(*context), 0u) << "the roll-back's own calls succeeded";
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedOperation, ::testing::ValuesIn(kFailures), kRowName);

// An error recorded earlier on the context is what the next allocation returns. The empty trace
// shows that it stops before even binding the context, and the count shows that nothing was
// reserved for it.
TEST_F(BuffersTest, APendingStickyErrorEndsTheAllocationBeforeTheDriver) {
    auto context = new_context();
    context->enable_memory_tracking(0);
    auto stream = context->default_stream();
    context->record_error(DriverError(sys::CUDA_ERROR_LAUNCH_FAILED));
    // Drops the calls made while setting up, so the trace holds only what the allocation does.
    clear_trace();
    auto made = alloc<std::uint32_t>(*stream, 4);
    ASSERT_TRUE(made.is_err());
    EXPECT_EQ(made.err()->code(), sys::CUDA_ERROR_LAUNCH_FAILED);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(tracked_bytes(context), 0u);
}

// The driver has no stream-ordered free without memory pools either.
TEST_F(BuffersTest, WithoutMemoryPoolsAllocationAndReleaseArePlain) {
    ASSERT_TRUE(control.set_attribute(0, sys::CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED, 0));
    auto context = new_context();
    // Without events the expected trace has no event creation, wait or destruction in it, only the
    // allocation and the free.
    context->disable_event_tracking();
    context->enable_memory_tracking(0);
    auto stream = context->default_stream();
    clear_trace();
    {
        // The enclosing block ends the buffer's life, which puts its release into the trace before
        // the trace is read. Four words of four bytes make the 16 bytes expected.
        auto buffer = alloc<std::uint32_t>(*stream, 4).unwrap();
        EXPECT_EQ(control.live().device_bytes, 16u);
        EXPECT_EQ(tracked_bytes(context), 16u);
    }
    // The free is the plain cuMemFree_v2, matching the plain allocation; a cuMemFreeAsync here
    // would fail the comparison.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuMemAlloc_v2", "cuMemFree_v2"}));
    EXPECT_EQ(control.live().device_bytes, 0u) << "the memory is given back";
    EXPECT_EQ(tracked_bytes(context), 0u);
    EXPECT_EQ(take_sticky(*context), 0u) << "the release met no failure";
}

} // namespace
} // namespace devbind::driver::safe::test
