// LaunchArgs: what reaches the kernel, and the waits and recordings its buffers collect in
// multi-stream mode, in push order around the launch.
#include "devbind/tests/buffers_fixture.h"

#include <optional>

namespace devbind::driver::safe::test {
namespace {

// Adds the context's default stream to the module fixture; tests that need multi-stream mode
// create a second stream themselves.
class LaunchTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        stream = context->default_stream();
    }
    // The stream reference goes first, while the base fixture still has its context.
    void TearDown() override {
        stream.reset();
        ModuleTest::TearDown();
    }

    // Starts as an empty reference; SetUp fills it.
    CountedRef<CudaStream> stream = CountedRef<CudaStream>::from_raw(nullptr);
};

TEST_F(LaunchTest, ScalarsAndBuffersReachTheKernel) {
    const auto copy_add = kernel("copy_add_u32");
    const auto src = memcpy_stod(*stream, std::vector<std::uint32_t>{1, 2, 3, 4}).unwrap();
    auto dst = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    std::uint32_t offset = 10;
    const std::uint32_t n = 3;
    LaunchArgs args(*stream, copy_add);
    // `src` is const and is pushed as read-only, `dst` is not and is pushed as read-write. Scalars
    // are kept by reference, so they must outlive the launch.
    args.push_arg(src).push_arg(dst).push_arg(offset).push_arg(n);
    offset = 20; // read when the kernel is queued, not when pushed
    auto launched = args.launch(kOneBlock);
    ASSERT_TRUE(launched.is_ok()) << *launched.err();
    EXPECT_FALSE(launched.ok()->has_value()) << "no timing events without timing flags";
    // With offset 20 the first three elements become 1 + 20, 2 + 20 and 3 + 20. n is 3, so the
    // fourth keeps the zero from the allocation.
    EXPECT_EQ(memcpy_dtov(*stream, dst).unwrap(), (std::vector<std::uint32_t>{21, 22, 23, 0}));
}

struct Push {
    const char* buffer; // "a" or "b"
    bool read_write;
};

struct CollectCase {
    const char* name;
    bool multi_stream;
    // False switches event tracking off before the buffers are allocated, so that they carry no
    // events.
    bool event_tracking;
    const char* kernel;
    std::vector<Push> pushes; // the kernel's buffers, then its scalars follow
    // What ordering_calls must give for the launch alone, with events labelled by buffer and kind.
    Calls expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const CollectCase& c, std::ostream* out) {
    *out << c.name;
}

// A read-only buffer waits for earlier writes and records a read; a read-write buffer waits for
// reads and writes and records a write. So `a` read-only and `b` read-write give three waits, the
// launch, then one recording each. With a single stream, or without events, just the launch
// remains.
const CollectCase kCollect[] = {
    {"read-only and read-write, one stream",
     false,
     true,
     "copy_add_u32",
     {{"a", false}, {"b", true}},
     {"launch"}},
    {"read-only and read-write, several streams",
     true,
     true,
     "copy_add_u32",
     {{"a", false}, {"b", true}},
     {"wait a.write", "wait b.read", "wait b.write", "launch", "record a.read", "record b.write"}},
    {"two read-write, several streams",
     true,
     true,
     "copy_add_u32",
     {{"a", true}, {"b", true}},
     {"wait a.read", "wait a.write", "wait b.read", "wait b.write", "launch", "record a.write",
      "record b.write"}},
    {"one read-write, several streams",
     true,
     true,
     "add_one_u32",
     {{"a", true}},
     {"wait a.read", "wait a.write", "launch", "record a.write"}},
    {"buffers without events, several streams",
     true,
     false,
     "copy_add_u32",
     {{"a", false}, {"b", true}},
     {"launch"}},
};

class CollectEvents : public LaunchTest, public ::testing::WithParamInterface<CollectCase> {};

TEST_P(CollectEvents, WaitsBeforeAndRecordsAfterTheKernel) {
    const CollectCase& c = GetParam();
    // Has to happen before the allocations below, because it decides whether the new buffers get
    // events.
    if (!c.event_tracking) {
        context->disable_event_tracking();
    }
    // Declared outside the branch so that the second stream lives until the end of the test. It
    // must exist before the pushes, which is when the mode is asked.
    std::optional<CountedRef<CudaStream>> other;
    if (c.multi_stream) {
        other.emplace(context->new_stream().unwrap());
    }
    const auto function = kernel(c.kernel);
    auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    auto b = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    Names names;
    names.buffer("a", a).buffer("b", b);
    std::uint32_t offset = 1;
    std::uint32_t n = 4;
    LaunchArgs args(*stream, function);
    for (const Push& push : c.pushes) {
        CudaSlice<std::uint32_t>& buffer = push.buffer[0] == 'a' ? a : b;
        if (push.read_write) {
            args.push_arg(buffer);
        } else {
            // std::as_const picks the read-only overload; the same buffer pushed without it counts
            // as read-write.
            args.push_arg(std::as_const(buffer));
        }
    }
    // The kernel with two buffers takes an offset before the count, the one with a single buffer
    // takes the count alone. The pushes must match the kernel's parameter order.
    if (c.pushes.size() == 2) {
        args.push_arg(offset);
    }
    args.push_arg(n);
    // Drops the calls of the allocations and the new stream, leaving those of the launch.
    clear_trace();
    auto launched = args.launch(kOneBlock);
    ASSERT_TRUE(launched.is_ok()) << *launched.err();
    EXPECT_EQ(ordering_calls(names), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CollectEvents, ::testing::ValuesIn(kCollect), kRowName);

TEST_F(LaunchTest, MultiStreamModeIsAskedWhenABufferIsPushed) {
    const auto add_one = kernel("add_one_u32");
    auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    std::uint32_t n = 4;
    LaunchArgs args(*stream, add_one);
    args.push_arg(a).push_arg(n);
    // The second stream comes after the push, so the buffer's events were not collected and the
    // launch neither waits nor records. For waits to appear, the stream must exist before the
    // push.
    auto other = context->new_stream().unwrap();
    clear_trace();
    ASSERT_TRUE(args.launch(kOneBlock).is_ok());
    EXPECT_EQ(ordering_calls(Names().buffer("a", a)), Calls{"launch"});
}

// Where the launch proper stops, and whether the kernel was queued by then.
struct StopCase {
    const char* name;
    const char* entry_point; // fails once
    std::uint32_t code;
    // True where the failure comes after the kernel was queued, so an error from launch does not
    // mean that the kernel did not run.
    bool kernel_queued;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

const StopCase kStops[] = {
    {"bind", "cuCtxGetCurrent", sys::CUDA_ERROR_INVALID_CONTEXT, false},
    {"a wait", "cuStreamWaitEvent", sys::CUDA_ERROR_INVALID_HANDLE, false},
    {"the kernel", "cuLaunchKernel", sys::CUDA_ERROR_LAUNCH_FAILED, false},
    {"a buffer's recording", "cuEventRecord", sys::CUDA_ERROR_INVALID_HANDLE, true},
};

class LaunchStops : public LaunchTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LaunchStops, AtTheFirstFailureWithItsError) {
    const StopCase& c = GetParam();
    // Without a second stream the launch would make no waits or recordings, and two of the rows
    // would have no call to fail.
    auto other = context->new_stream().unwrap();
    const auto add_one = kernel("add_one_u32");
    auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    clear_trace();
    // Set after the allocation, so that the first matching call is one made by the launch.
    ASSERT_TRUE(control.inject_nth(c.entry_point, 1, c.code));
    auto launched = launch_add_one(*stream, add_one, a);
    // Keeps a fault that was not used up from hitting the releases at the end of the test.
    control.clear_faults();
    ASSERT_TRUE(launched.is_err());
    EXPECT_EQ(launched.err()->code(), c.code);
    std::size_t queued = 0;
    for (const standin::TracedCall& call : control.trace()) {
        // A failed cuLaunchKernel is traced as well, so the result is checked: in the row where
        // the kernel fails the count stays 0.
        queued += call.entry_point == "cuLaunchKernel" && call.result == 0 ? 1 : 0;
    }
    EXPECT_EQ(queued, c.kernel_queued ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, LaunchStops, ::testing::ValuesIn(kStops), kRowName);

TEST_F(LaunchTest, APendingStickyErrorIsReturnedBeforeTheKernel) {
    const auto add_one = kernel("add_one_u32");
    auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    // Recorded after the kernel lookup and the allocation, so that the launch is the operation
    // that meets it.
    context->record_error(DriverError(sys::CUDA_ERROR_ILLEGAL_ADDRESS));
    clear_trace();
    auto launched = launch_add_one(*stream, add_one, a);
    ASSERT_TRUE(launched.is_err());
    EXPECT_EQ(launched.err()->code(), sys::CUDA_ERROR_ILLEGAL_ADDRESS);
    EXPECT_EQ(count_calls("cuLaunchKernel"), 0u);
}

TEST_F(LaunchTest, TimingFlagsRecordAStartAndAnEndEventAroundTheKernel) {
    const auto add_one = kernel("add_one_u32");
    auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    clear_trace();
    auto launched = launch_add_one(*stream, add_one, a, sys::CU_EVENT_DEFAULT);
    ASSERT_TRUE(launched.is_ok()) << *launched.err();
    ASSERT_TRUE(launched.ok()->has_value());
    // The first dereference reaches the optional inside the result, the second the pair of events
    // inside the optional.
    const auto& [start, end] = **launched.ok();
    Names names;
    names.event("start", start).event("end", end);
    // There is just one stream here, so the buffer adds no waits or recordings and the two timing
    // events stand alone around the launch.
    EXPECT_EQ(ordering_calls(names), (Calls{"record start", "launch", "record end"}));
    // The driver reports an error for an event that was never recorded, so success shows that the
    // end event was.
    EXPECT_TRUE(end.elapsed_ms(end).is_ok());
}

TEST_F(LaunchTest, AFailedEndEventReleasesTheStartEvent) {
    const auto add_one = kernel("add_one_u32");
    auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    // Taken after the allocation, so events that belong to the buffer are part of the baseline.
    const std::uint64_t events_before = control.live().events;
    // The start event is the first creation and succeeds; the end event is the second and fails.
    ASSERT_TRUE(control.inject_nth("cuEventCreate", 2, sys::CUDA_ERROR_OUT_OF_MEMORY));
    auto launched = launch_add_one(*stream, add_one, a, sys::CU_EVENT_DEFAULT);
    control.clear_faults();
    ASSERT_TRUE(launched.is_err());
    EXPECT_EQ(launched.err()->code(), sys::CUDA_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(control.live().events, events_before);
}

} // namespace
} // namespace devbind::driver::safe::test
