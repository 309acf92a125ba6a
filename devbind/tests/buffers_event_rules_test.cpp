// The event rules of the copies and of the release, read from the driver's trace: waits only in
// multi-stream mode, recordings whenever a buffer has events, the release always waiting.
#include "devbind/tests/buffers_fixture.h"

#include <optional>

namespace devbind::driver::safe::test {
namespace {

// The operation whose calls a row checks; release is the destruction of a buffer.
enum class Operation { alloc_zeros, memcpy_stod, memcpy_dtov, clone_dtod, release };

struct RuleCase {
    const char* name;
    Operation operation;
    bool multi_stream;
    bool event_tracking;
    Calls expected; // "a" is a buffer made before, "b" the one the operation makes
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

const RuleCase kRules[] = {
    {"fill, one stream", Operation::alloc_zeros, false, true, {"fill b", "record b.write"}},
    {"fill, several streams",
     Operation::alloc_zeros,
     true,
     true,
     {"wait b.read", "wait b.write", "fill b", "record b.write"}},
    {"upload, one stream", Operation::memcpy_stod, false, true, {"upload b", "record b.write"}},
    {"upload, several streams",
     Operation::memcpy_stod,
     true,
     true,
     {"wait b.read", "wait b.write", "upload b", "record b.write"}},
    {"download, one stream", Operation::memcpy_dtov, false, true, {"download a", "record a.read"}},
    {"download, several streams",
     Operation::memcpy_dtov,
     true,
     true,
     {"wait a.write", "download a", "record a.read"}},
    {"device copy, one stream",
     Operation::clone_dtod,
     false,
     true,
     {"copy a to b", "record b.write", "record a.read"}},
    {"device copy, several streams",
     Operation::clone_dtod,
     true,
     true,
     {"wait a.write", "wait b.read", "wait b.write", "copy a to b", "record b.write",
      "record a.read"}},
    {"release, one stream",
     Operation::release,
     false,
     true,
     {"wait a.read", "wait a.write", "free a", "destroy a.read", "destroy a.write"}},
    {"release, several streams",
     Operation::release,
     true,
     true,
     {"wait a.read", "wait a.write", "free a", "destroy a.read", "destroy a.write"}},
    {"fill without event tracking", Operation::alloc_zeros, true, false, {"fill b"}},
    {"upload without event tracking", Operation::memcpy_stod, true, false, {"upload b"}},
    {"download without event tracking", Operation::memcpy_dtov, true, false, {"download a"}},
    {"device copy without event tracking", Operation::clone_dtod, true, false, {"copy a to b"}},
    {"release without event tracking", Operation::release, true, false, {"free a"}},
};

class EventRules : public BuffersTest, public ::testing::WithParamInterface<RuleCase> {};

// Prepares buffer `a`, runs the row's operation on it or beside it, and compares the named calls
// with the row in exact order.
TEST_P(EventRules, WaitAndRecordInTheirOrder) {
    const RuleCase& c = GetParam();
    auto context = new_context();
    if (!c.event_tracking) {
        // Turned off before any buffer exists, so that `a` is already made without events.
        context->disable_event_tracking();
    }
    auto stream = context->default_stream();
    std::optional<CountedRef<CudaStream>> other;
    if (c.multi_stream) {
        // Making a second stream is what puts the context into multi-stream mode, as the assertion
        // below confirms. The stream is not used for any work; the optional keeps it alive until
        // the test ends.
        other.emplace(context->new_stream().unwrap());
    }
    ASSERT_EQ(context->is_in_multi_stream_mode(), c.multi_stream);
    const std::vector<std::uint32_t> host = {1, 2, 3, 4};
    // Held in an optional so that the release row can destroy it in the middle of the test.
    std::optional<CudaSlice<std::uint32_t>> a(memcpy_stod(*stream, host).unwrap());
    std::optional<CudaSlice<std::uint32_t>> b;
    Names names;
    // Labelled while it exists, because after the release row has run there is no buffer left to
    // read the address and event handles from.
    names.buffer("a", *a);
    // The upload that made `a` leaves calls of its own, which must not appear in the comparison.
    clear_trace();

    switch (c.operation) {
    case Operation::alloc_zeros:
        b.emplace(alloc_zeros<std::uint32_t>(*stream, 4).unwrap());
        break;
    case Operation::memcpy_stod:
        b.emplace(memcpy_stod(*stream, host).unwrap());
        break;
    case Operation::memcpy_dtov:
        EXPECT_EQ(memcpy_dtov(*stream, *a).unwrap(), host);
        break;
    case Operation::clone_dtod:
        b.emplace(clone_dtod(*stream, *a).unwrap());
        break;
    case Operation::release:
        a.reset();
        break;
    }
    if (b) {
        // Labels are looked up only when the trace is turned into text below, so naming `b` after
        // its calls were recorded is early enough. A handle without a label would show as "?" and
        // its value, and fail the row.
        names.buffer("b", *b);
    }
    // Allocations and context binding are not among the calls shown. `b` is still alive here, so
    // its own release does not appear either.
    EXPECT_EQ(ordering_calls(names), c.expected);
    EXPECT_EQ(take_sticky(*context), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, EventRules, ::testing::ValuesIn(kRules), kRowName);

// A wait that fails does not fail the copy: the data still arrives, and the error is kept on the
// context until it is taken.
TEST_F(BuffersTest, AFailedWaitGoesToTheStickyErrorAndTheCopyGoesOn) {
    auto context = new_context();
    auto stream = context->default_stream();
    // Needed although no work runs on it: with one stream the download would not wait at all and
    // the fault would never be met.
    auto other = context->new_stream().unwrap();
    const std::vector<std::uint32_t> host = {5, 6};
    auto a = memcpy_stod(*stream, host).unwrap();
    // Armed after the upload, which has waits of its own in this mode, so the first wait it meets
    // is the download's wait for a.write.
    ASSERT_TRUE(control.inject_nth("cuStreamWaitEvent", 1, sys::CUDA_ERROR_INVALID_HANDLE));
    auto back = memcpy_dtov(*stream, a);
    control.clear_faults();
    ASSERT_TRUE(back.is_ok());
    EXPECT_EQ(*back.ok(), host);
    EXPECT_EQ(take_sticky(*context), static_cast<std::uint32_t>(sys::CUDA_ERROR_INVALID_HANDLE));
}

// The recording comes after the upload's copy has been issued, so its failure is kept on the
// context and the caller still receives the buffer. One stream is enough here, since recordings do
// not depend on multi-stream mode.
TEST_F(BuffersTest, AFailedRecordingGoesToTheStickyErrorAndTheUploadSucceeds) {
    auto context = new_context();
    auto stream = context->default_stream();
    ASSERT_TRUE(control.inject_nth("cuEventRecord", 1, sys::CUDA_ERROR_INVALID_HANDLE));
    auto made = memcpy_stod(*stream, std::vector<std::uint32_t>{1});
    control.clear_faults();
    EXPECT_TRUE(made.is_ok());
    EXPECT_EQ(take_sticky(*context), static_cast<std::uint32_t>(sys::CUDA_ERROR_INVALID_HANDLE));
}

} // namespace
} // namespace devbind::driver::safe::test
