// Streams: which ones count as non-default streams, when a new stream synchronises the context,
// fork and join, and the context equality that waits and recordings require.
#include "devbind/tests/safe/driver_fixture.h"

#include <algorithm>
#include <optional>

namespace devbind::driver::safe::test {
namespace {

// Reads the count from the block's bytes through the host's layout, so it also checks that the two
// sides agree: the object starts 16 bytes into the block and stream_count 16 bytes into the
// object, hence byte 32. The read is a plain one, not atomic, so use it only while no other thread
// makes or drops streams.
std::uint64_t stream_count(const CountedRef<CudaContext>& context) {
    return reinterpret_cast<const QevCudaContextBlock*>(context.block())->object.stream_count;
}

bool contains(const Calls& calls, const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST_F(HandlesTest, DefaultAndFuelCheckStreamsAreNotCounted) {
    auto context = new_context();
    clear_trace();
    auto plain = context->default_stream();
    auto fuel = context->fuel_check_stream();
    // Both kinds stand for the driver's null stream, so there is nothing to create and not even a
    // bind is traced. They differ only in the fuel_check flag.
    EXPECT_EQ(calls(), Calls{}) << "no driver call to make them";
    EXPECT_EQ(plain->driver_stream(), nullptr);
    EXPECT_EQ(fuel->driver_stream(), nullptr);
    EXPECT_FALSE(plain->fuel_check());
    EXPECT_TRUE(fuel->fuel_check());
    EXPECT_EQ(stream_count(context), 0u);
    EXPECT_FALSE(context->is_in_multi_stream_mode());
    plain.reset();
    fuel.reset();
    EXPECT_EQ(stream_count(context), 0u);
}

struct NewStreamCase {
    const char* name;
    bool event_tracking;
    // Whether cuCtxSynchronize is expected while the first stream is made; the second is expected
    // to go without it in both rows.
    bool first_synchronizes;
};

class NewStream : public HandlesTest, public ::testing::WithParamInterface<NewStreamCase> {};

void PrintTo(const NewStreamCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(NewStream, OnlyTheFirstWithEventTrackingSynchronisesTheContext) {
    auto context = new_context();
    // Must come before the first stream is made, since that is the construction whose
    // synchronisation depends on the setting.
    if (!GetParam().event_tracking) {
        context->disable_event_tracking();
    }
    clear_trace();
    auto first = context->new_stream().unwrap();
    // Each step that needs the context asks for the current one first. With tracking on, the list
    // is get, get, synchronise, create; with it off, just get and create. cuCtxSetCurrent is
    // absent because the context is already current on this thread.
    Calls expected = {"cuCtxGetCurrent"};
    if (GetParam().first_synchronizes) {
        expected.insert(expected.end(), {"cuCtxGetCurrent", "cuCtxSynchronize"});
    }
    expected.push_back("cuStreamCreate");
    EXPECT_EQ(calls(), expected);
    EXPECT_TRUE(context->is_in_multi_stream_mode());

    clear_trace();
    auto second = context->new_stream().unwrap();
    // The count was already 1 when this stream was made, so there is no change into multi-stream
    // mode to synchronise for, even with tracking on.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuStreamCreate"}));
    EXPECT_EQ(stream_count(context), 2u);

    // The mode follows the count: 2 to 1 keeps it, 1 to 0 ends it.
    first.reset();
    EXPECT_TRUE(context->is_in_multi_stream_mode());
    second.reset();
    EXPECT_FALSE(context->is_in_multi_stream_mode()) << "the last one ends multi-stream mode";
}

INSTANTIATE_TEST_SUITE_P(EventTracking, NewStream,
                         ::testing::Values(NewStreamCase{"on", true, true},
                                           NewStreamCase{"off", false, false}),
                         kRowName);

TEST_F(HandlesTest, NewStreamIsNonBlocking) {
    auto context = new_context();
    clear_trace();
    auto stream = context->new_stream().unwrap();
    auto trace = control.trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().entry_point, "cuStreamCreate");
    // The trace gives arguments as text with the flags last; 1 is CU_STREAM_NON_BLOCKING. The
    // leading comma and space keep a value such as 11 from matching.
    EXPECT_TRUE(trace.back().arguments.ends_with(", 1")) << trace.back().arguments;
}

// A construction that fails gives its count back: a stream that never existed must not keep
// the context in multi-stream mode.
struct FailedConstructionCase {
    const char* name;
    const char* failing_call;
    // True makes the stream with fork() on the default stream, false with new_stream() on the
    // context.
    bool fork;
};

class FailedConstruction : public HandlesTest,
                           public ::testing::WithParamInterface<FailedConstructionCase> {};

void PrintTo(const FailedConstructionCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(FailedConstruction, GivesTheStreamCountBack) {
    auto context = new_context();
    auto parent = context->default_stream();
    // Injected after the setup, so that the first matching call from here on answers 2 and the
    // context itself is made normally.
    ASSERT_TRUE(control.inject_nth(GetParam().failing_call, 1, 2));
    auto made = GetParam().fork ? parent->fork() : context->new_stream();
    ASSERT_TRUE(made.is_err());
    EXPECT_EQ(made.err()->code(), 2u);
    // The parent is a default stream and is not counted, so 0 means that the failed stream's own
    // count was returned.
    EXPECT_EQ(stream_count(context), 0u);
    EXPECT_FALSE(context->is_in_multi_stream_mode());
    // In the two fork_join rows the driver stream already exists when the later call fails, so
    // this also proves that it was destroyed.
    EXPECT_EQ(control.live().streams, 0u);
}

// The rows follow the order of the driver calls, so each one fails with a different amount of work
// to undo. The synchronise row relies on event tracking being on in a new context.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedConstruction,
    ::testing::Values(FailedConstructionCase{"new_stream_synchronize", "cuCtxSynchronize", false},
                      FailedConstructionCase{"new_stream_create", "cuStreamCreate", false},
                      FailedConstructionCase{"fork_create", "cuStreamCreate", true},
                      FailedConstructionCase{"fork_join_record", "cuEventRecord", true},
                      FailedConstructionCase{"fork_join_wait", "cuStreamWaitEvent", true}),
    kRowName);

TEST_F(HandlesTest, ForkNeverSynchronisesTheContextAndJoinsTheParent) {
    auto context = new_context();
    auto parent = context->default_stream();
    clear_trace();
    auto child = parent->fork().unwrap();
    const Calls trace = calls();
    EXPECT_FALSE(contains(trace, "cuCtxSynchronize"));
    // Five steps, each after its own look at the current context: create the child, create an
    // event, record it, wait for it, destroy it. The event is temporary and goes as soon as the
    // wait has been issued.
    EXPECT_EQ(trace, (Calls{"cuCtxGetCurrent", "cuStreamCreate", "cuCtxGetCurrent", "cuEventCreate",
                            "cuCtxGetCurrent", "cuEventRecord", "cuCtxGetCurrent",
                            "cuStreamWaitEvent", "cuCtxGetCurrent", "cuEventDestroy_v2"}));
    EXPECT_NE(child->driver_stream(), nullptr);
    EXPECT_EQ(stream_count(context), 1u);
    EXPECT_EQ(child->context().block(), context.block());
}

TEST_F(HandlesTest, AFailedJoinReleasesTheNewStream) {
    auto context = new_context();
    auto parent = context->default_stream();
    ASSERT_TRUE(control.inject_nth("cuStreamWaitEvent", 1, 400));
    clear_trace();
    auto child = parent->fork();
    ASSERT_TRUE(child.is_err());
    EXPECT_EQ(child.err()->code(), 400u);
    const Calls trace = calls();
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // trace.
    ASSERT_GE(trace.size(), 2u);
    // Only the tail is compared: the stream is the last thing released, after whatever the join
    // itself cleaned up.
    EXPECT_EQ((Calls{trace.end() - 2, trace.end()}),
              (Calls{"cuCtxGetCurrent", "cuStreamDestroy_v2"}));
}

TEST_F(HandlesTest, AFailedRecordingReleasesTheNewEvent) {
    auto context = new_context();
    auto stream = context->default_stream();
    ASSERT_TRUE(control.inject_nth("cuEventRecord", 1, 400));
    clear_trace();
    auto event = stream->record_event();
    ASSERT_TRUE(event.is_err());
    EXPECT_EQ(event.err()->code(), 400u);
    // The event exists before the recording fails, so its destruction must follow, and the caller
    // still gets the recording's 400.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuEventCreate", "cuCtxGetCurrent",
                              "cuEventRecord", "cuCtxGetCurrent", "cuEventDestroy_v2"}));
}

TEST_F(HandlesTest, JoinReturnsTheWaitsResultAndReleasesItsEvent) {
    auto context = new_context();
    auto first = context->new_stream().unwrap();
    auto second = context->new_stream().unwrap();
    ASSERT_TRUE(control.inject_nth("cuStreamWaitEvent", 1, 400));
    auto joined = first->join(*second);
    ASSERT_TRUE(joined.is_err());
    EXPECT_EQ(joined.err()->code(), 400u);
    // The join's event is a temporary that the caller never sees, so a failed wait must not leave
    // it behind.
    EXPECT_EQ(control.live().events, 0u);
}

TEST_F(HandlesTest, NewEventDefaultsToTimingDisabled) {
    auto context = new_context();
    clear_trace();
    auto event = context->new_event().unwrap();
    auto timed = context->new_event(sys::CU_EVENT_DEFAULT).unwrap();
    auto trace = control.trace();
    ASSERT_EQ(trace.size(), 4u);
    // Entries 0 and 2 are the context lookups, 1 and 3 the creations. The final argument is the
    // flags: 2 is CU_EVENT_DISABLE_TIMING, 0 is CU_EVENT_DEFAULT.
    EXPECT_TRUE(trace[1].arguments.ends_with(", 2")) << trace[1].arguments;
    EXPECT_TRUE(trace[3].arguments.ends_with(", 0")) << trace[3].arguments;

    auto stream = context->default_stream();
    // Both events are recorded before the query, so the error comes from the missing timing and
    // not from an event that was never recorded.
    ASSERT_TRUE(event.record(*stream).is_ok());
    auto end = stream->record_event().unwrap();
    auto elapsed = event.elapsed_ms(end);
    ASSERT_TRUE(elapsed.is_err()) << "events without timing have no elapsed time";
    EXPECT_NE(elapsed.err()->code(), 0u);

    auto timed_end = stream->record_event(sys::CU_EVENT_DEFAULT).unwrap();
    ASSERT_TRUE(timed.record(*stream).is_ok());
    // record_event() has already recorded this event once, before `timed`. Recording it again puts
    // the end after the start.
    ASSERT_TRUE(timed_end.record(*stream).is_ok());
    EXPECT_TRUE(timed.elapsed_ms(timed_end).is_ok());
}

TEST_F(HandlesTest, IsCompleteOnlyForASuccessfulQuery) {
    auto context = new_context();
    auto stream = context->default_stream();
    auto event = stream->record_event().unwrap();
    // On a deferred device the recording could still be queued, and the query would then rightly
    // say that it is not complete.
    run_queued(*stream);
    EXPECT_TRUE(event.is_complete());
    for (std::uint32_t code : {600u /* not ready: work still running */, 400u}) {
        // An injection covers one call, so each round needs its own. A false answer does not tell
        // unfinished work from a failed query.
        ASSERT_TRUE(control.inject_nth("cuEventQuery", 1, code));
        EXPECT_FALSE(event.is_complete()) << code;
    }
}

// Context equality: the same block, or the same device, driver context and ordinal.
TEST_F(HandlesTest, TwoBlocksOfOnePrimaryContextAreTheSameContext) {
    auto first = new_context();
    auto second = new_context();
    // Distinct blocks rule out the shortcut of comparing addresses, so the equality below has to
    // come from device, driver context and ordinal.
    ASSERT_NE(first.block(), second.block());
    EXPECT_TRUE(*first == *second);
    auto stream = first->default_stream();
    auto event = second->new_event().unwrap();
    EXPECT_TRUE(stream->wait(event).is_ok());
    EXPECT_TRUE(event.record(*stream).is_ok());
}

TEST_F(HandlesTest, EventsOfAnotherContextFailBeforeTheCheck) {
    // Ordinal 1 needs a second device, so the count is set before either context is made.
    ASSERT_TRUE(control.set_device_count(2));
    auto first = new_context(0);
    auto second = new_context(1);
    EXPECT_FALSE(*first == *second);
    auto stream = first->default_stream();
    auto event = second->new_event().unwrap();
    // A pending 700 in both contexts shows the order of the checks: had the sticky error been
    // looked at first, the calls below would return 700 and clear it, instead of returning 201.
    first->record_error(DriverError(700u));
    second->record_error(DriverError(700u));
    clear_trace();

    auto waited = stream->wait(event);
    ASSERT_TRUE(waited.is_err());
    EXPECT_EQ(waited.err()->code(), 201u);
    auto recorded = event.record(*stream);
    ASSERT_TRUE(recorded.is_err());
    EXPECT_EQ(recorded.err()->code(), 201u);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(take_sticky(*first), 700u) << "a pending code stays pending";
    EXPECT_EQ(take_sticky(*second), 700u);
}

template <class T>
std::optional<std::uint32_t> error_code(const Result<T>& result) {
    // Success becomes nullopt, which compares unequal to any code, so an unexpected success fails
    // the expectation without reading an error that is not there.
    return result.is_err() ? std::optional(result.err()->code()) : std::nullopt;
}

TEST_F(HandlesTest, AnEmptyEventIsAnInvalidHandleAndReachesNoDriverCall) {
    auto context = new_context();
    auto stream = context->default_stream();
    const CudaEvent live = context->new_event(sys::CU_EVENT_DEFAULT).unwrap();
    CudaEvent moved_from = context->new_event().unwrap();
    // Takes the event over, leaving `moved_from` empty while the driver event lives on here.
    const CudaEvent taken = std::move(moved_from);
    const CudaEvent made_empty;
    // Covers both ways to be empty, default-made and moved-from. The cast gives the two list
    // elements one pointer type, without which the list's type could not be deduced.
    for (const CudaEvent* empty : {&made_empty, static_cast<const CudaEvent*>(&moved_from)}) {
        clear_trace();
        EXPECT_EQ(error_code(empty->record(*stream)), 400u);
        EXPECT_EQ(error_code(stream->wait(*empty)), 400u);
        EXPECT_EQ(error_code(empty->synchronize()), 400u);
        // `live` allows timing, so the 400 is due to the empty event, whether that is the start or
        // the end.
        EXPECT_EQ(error_code(empty->elapsed_ms(live)), 400u);
        EXPECT_EQ(error_code(live.elapsed_ms(*empty)), 400u);
        EXPECT_FALSE(empty->is_complete());
        EXPECT_EQ(calls(), Calls{});
    }
    // The 400s were only returned to the caller; none was stored in the context for a later
    // operation to find.
    EXPECT_EQ(take_sticky(*context), 0u);
}

TEST_F(HandlesTest, ElapsedTimeNeedsEventsOfOneContext) {
    ASSERT_TRUE(control.set_device_count(2));
    auto first = new_context(0);
    auto second = new_context(1);
    auto start = first->new_event(sys::CU_EVENT_DEFAULT).unwrap();
    auto end = second->new_event(sys::CU_EVENT_DEFAULT).unwrap();
    auto elapsed = start.elapsed_ms(end);
    // Both events allow timing, so it is the differing contexts that give 201, and this holds
    // although neither event was ever recorded.
    ASSERT_TRUE(elapsed.is_err());
    EXPECT_EQ(elapsed.err()->code(), 201u);
}

} // namespace
} // namespace devbind::driver::safe::test
