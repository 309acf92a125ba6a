// Which operations begin with the context check, which bind the context to the thread (the
// check included), and which do neither: one table, run twice per row. With a code pending, a
// checking operation fails with it before any driver call and takes it; an operation that does
// neither makes its driver calls and leaves the code pending. With no code pending and no
// current context, a binding operation's calls begin with the bind.
#include "devbind/tests/safe/driver_fixture.h"

#include <functional>
#include <optional>

namespace devbind::driver::safe::test {
namespace {

// Runs every row of kCases through two situations, a pending error code and an unbound thread, and
// compares the recorded driver calls with the row's list. Each test builds new Handles, clears the
// trace after the setup and then runs the row's lambda, which reduces its outcome to Result<void>.
// The Kind decides what the tests expect: `check` takes the code but makes no bind calls, `bind`
// does both, and `neither` does neither. Two further tests cover a repeated bind and a code
// recorded twice.
enum class Kind { neither, check, bind };

// What a row works on; operations keep what they make in the `kept_` slots, so that only their
// own calls show in the trace.
struct Handles {
    CountedRef<CudaContext> context;
    CountedRef<CudaStream> stream;
    CountedRef<CudaStream> other_stream;
    CudaEvent event;
    CudaEvent timed_start;
    CudaEvent timed_end;
    CountedRef<CudaModule> module;
    CudaFunction function;
    std::optional<CudaEvent> kept_event;
    std::optional<CountedRef<CudaStream>> kept_stream;
    std::optional<CountedRef<CudaModule>> kept_module;
    std::optional<CudaFunction> kept_function;
};

Handles make_handles() {
    auto context = CudaContext::new_(0).unwrap();
    auto stream = context->new_stream().unwrap();
    auto other_stream = context->new_stream().unwrap();
    auto event = context->new_event().unwrap();
    // The timed events are recorded with the default flags because the driver gives an elapsed
    // time only for events whose timing is not disabled. The start is recorded before the end, on
    // the same stream.
    auto timed_start = stream->record_event(sys::CU_EVENT_DEFAULT).unwrap();
    auto timed_end = stream->record_event(sys::CU_EVENT_DEFAULT).unwrap();
    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    auto function = module->load_function(kKernel).unwrap();
    // The values follow the members' order of declaration. Streams and events share their types,
    // so a swapped pair would still compile. The four empty slots come last.
    return Handles{std::move(context), std::move(stream),      std::move(other_stream),
                   std::move(event),   std::move(timed_start), std::move(timed_end),
                   std::move(module),  std::move(function),    std::nullopt,
                   std::nullopt,       std::nullopt,           std::nullopt};
}

// For operations whose value can be dropped without a driver call, such as a name or a number.
// Only the error is carried on.
template <class T>
Result<void> discard_value(Result<T>&& result) {
    if (result.is_err()) {
        return rt::Err{*result.err()};
    }
    return rt::Ok{};
}

// For operations that make an object. Dropping the object here could add its destruction to the
// trace, as the cuEventDestroy_v2 at the end of the join row shows, so it moves into the slot and
// outlives the comparison. On an error the slot stays as it was.
template <class T>
Result<void> keep(std::optional<T>& slot, Result<T>&& result) {
    if (result.is_err()) {
        return rt::Err{*result.err()};
    }
    slot.emplace(std::move(*result.ok()));
    return rt::Ok{};
}

// Wraps methods that report no error. The outcome is Ok whatever happens, so for these rows only
// the trace and the pending code tell anything.
Result<void> no_result(auto&& action) {
    action();
    return rt::Ok{};
}

struct Case {
    const char* name;
    Kind kind;
    std::function<Result<void>(Handles&)> operation;
    Calls calls; // the operation's driver calls after its bind
};

// The callback through which the driver asks for a block size's dynamic shared memory; it asks for
// none at any size.
std::size_t no_dynamic_smem(int) {
    return 0;
}

const LaunchShape kShape{1, 1, 1, 32, 1, 1, 0};

// `calls` leaves out only the operation's first bind; binds made by inner steps are listed. By
// then the context is current, so each inner bind costs one cuCtxGetCurrent. Joining a stream thus
// shows the event's creation, then a query before each of the record, the wait and the
// destruction.
const Case kCases[] = {
    // CudaContext
    {"name",
     Kind::check,
     [](Handles& h) { return discard_value(h.context->name()); },
     {"cuDeviceGetName"}},
    {"uuid",
     Kind::check,
     [](Handles& h) { return discard_value(h.context->uuid()); },
     {"cuDeviceGetUuid"}},
    {"attribute",
     Kind::check,
     [](Handles& h) {
         // The device queries name a device and do not depend on a current context, so these rows
         // expect no bind even on an unbound thread.
         return discard_value(h.context->attribute(sys::CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK));
     },
     {"cuDeviceGetAttribute"}},
    {"check_err", Kind::check, [](Handles& h) { return h.context->check_err(); }, {}},
    {"bind_to_thread", Kind::bind, [](Handles& h) { return h.context->bind_to_thread(); }, {}},
    {"synchronize",
     Kind::bind,
     [](Handles& h) { return h.context->synchronize(); },
     {"cuCtxSynchronize"}},
    {"set_blocking_synchronize",
     Kind::bind,
     [](Handles& h) { return h.context->set_blocking_synchronize(); },
     {"cuCtxSetFlags"}},
    {"set_flags",
     Kind::bind,
     [](Handles& h) { return h.context->set_flags(0); },
     {"cuCtxSetFlags"}},
    {"new_event",
     Kind::bind,
     [](Handles& h) { return keep(h.kept_event, h.context->new_event()); },
     {"cuEventCreate"}},
    {"new_stream",
     Kind::bind,
     [](Handles& h) { return keep(h.kept_stream, h.context->new_stream()); },
     {"cuStreamCreate"}},
    {"load_module",
     Kind::bind,
     [](Handles& h) {
         // Kept, so that the end of the module's life does not fall inside the trace.
         return keep(h.kept_module, h.context->load_module(Ptx::from_file(kTestKernels)));
     },
     {"cuModuleLoad"}},
    {"is_in_multi_stream_mode",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.context->is_in_multi_stream_mode(); }); },
     {}},
    {"is_event_tracking",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.context->is_event_tracking(); }); },
     {}},
    {"enable_event_tracking",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.context->enable_event_tracking(); }); },
     {}},
    {"disable_event_tracking",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.context->disable_event_tracking(); }); },
     {}},
    {"enable_memory_tracking",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.context->enable_memory_tracking(0); }); },
     {}},
    {"get_host_memory_usage",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.context->get_host_memory_usage(); }); },
     {}},
    {"default_stream",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.kept_stream = h.context->default_stream(); }); },
     {}},
    {"fuel_check_stream",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.kept_stream = h.context->fuel_check_stream(); }); },
     {}},
    // CudaStream
    {"stream synchronize",
     Kind::bind,
     [](Handles& h) { return h.stream->synchronize(); },
     {"cuStreamSynchronize"}},
    {"stream wait",
     Kind::bind,
     [](Handles& h) { return h.stream->wait(h.event); },
     {"cuStreamWaitEvent"}},
    {"stream record_event",
     Kind::bind,
     [](Handles& h) { return keep(h.kept_event, h.stream->record_event()); },
     {"cuEventCreate", "cuCtxGetCurrent", "cuEventRecord"}},
    {"stream join",
     Kind::bind,
     [](Handles& h) { return h.stream->join(*h.other_stream); },
     {"cuEventCreate", "cuCtxGetCurrent", "cuEventRecord", "cuCtxGetCurrent", "cuStreamWaitEvent",
      "cuCtxGetCurrent", "cuEventDestroy_v2"}},
    {"stream fork",
     Kind::bind,
     [](Handles& h) { return keep(h.kept_stream, h.stream->fork()); },
     {"cuStreamCreate", "cuCtxGetCurrent", "cuEventCreate", "cuCtxGetCurrent", "cuEventRecord",
      "cuCtxGetCurrent", "cuStreamWaitEvent", "cuCtxGetCurrent", "cuEventDestroy_v2"}},
    // CudaEvent
    {"event record",
     Kind::bind,
     [](Handles& h) { return h.event.record(*h.stream); },
     {"cuEventRecord"}},
    {"event synchronize",
     Kind::bind,
     [](Handles& h) { return h.event.synchronize(); },
     {"cuEventSynchronize"}},
    {"event elapsed_ms",
     Kind::bind,
     [](Handles& h) { return discard_value(h.timed_start.elapsed_ms(h.timed_end)); },
     {"cuCtxGetCurrent", "cuEventSynchronize", "cuCtxGetCurrent", "cuEventSynchronize",
      "cuEventElapsedTime"}},
    {"event is_complete",
     Kind::neither,
     [](Handles& h) { return no_result([&] { h.event.is_complete(); }); },
     {"cuEventQuery"}},
    // CudaModule and CudaFunction
    {"load_function",
     Kind::neither,
     [](Handles& h) { return keep(h.kept_function, h.module->load_function(kKernel)); },
     {"cuModuleGetFunction"}},
    {"occupancy_available_dynamic_smem_per_block",
     Kind::neither,
     [](Handles& h) {
         return discard_value(h.function.occupancy_available_dynamic_smem_per_block(1, 32));
     },
     {"cuOccupancyAvailableDynamicSMemPerBlock"}},
    {"occupancy_max_active_blocks_per_multiprocessor",
     Kind::neither,
     [](Handles& h) {
         return discard_value(h.function.occupancy_max_active_blocks_per_multiprocessor(32, 0));
     },
     {"cuOccupancyMaxActiveBlocksPerMultiprocessorWithFlags"}},
    {"occupancy_max_active_clusters",
     Kind::neither,
     [](Handles& h) {
         // Passing a stream does not make this a binding operation: the one driver call is
         // expected with no context query before it.
         return discard_value(h.function.occupancy_max_active_clusters(kShape, *h.stream));
     },
     {"cuOccupancyMaxActiveClusters"}},
    {"occupancy_max_potential_block_size",
     Kind::neither,
     [](Handles& h) {
         return discard_value(h.function.occupancy_max_potential_block_size(no_dynamic_smem, 0, 0));
     },
     {"cuOccupancyMaxPotentialBlockSizeWithFlags"}},
    {"occupancy_max_potential_cluster_size",
     Kind::neither,
     [](Handles& h) {
         return discard_value(h.function.occupancy_max_potential_cluster_size(kShape, *h.stream));
     },
     {"cuOccupancyMaxPotentialClusterSize"}},
    {"set_attribute",
     Kind::neither,
     [](Handles& h) {
         return h.function.set_attribute(sys::CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES, 0);
     },
     {"cuFuncSetAttribute"}},
    {"set_function_cache_config",
     Kind::neither,
     [](Handles& h) { return h.function.set_function_cache_config(sys::CU_FUNC_CACHE_PREFER_L1); },
     {"cuFuncSetCacheConfig"}},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one HandlesTest already has.
class ContextCheck : public HandlesTest, public ::testing::WithParamInterface<Case> {};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case. Without
// it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Must not be zero, because a sticky_error of zero means that nothing is pending.
constexpr std::uint32_t kPending = 999;

TEST_P(ContextCheck, APendingCodeIsTakenByCheckingOperationsAlone) {
    const Case& c = GetParam();
    Handles handles = make_handles();
    // Recorded only after the handles exist, since the binding calls in make_handles would
    // otherwise take the code and fail the setup.
    handles.context->record_error(DriverError(kPending));
    clear_trace();

    Result<void> outcome = c.operation(handles);
    // The outcome is not checked for these rows; what matters is that the driver calls still
    // happen and the code is left alone.
    if (c.kind == Kind::neither) {
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(take_sticky(*handles.context), kPending) << "the code stays pending";
    } else {
        // An ASSERT, because the next line dereferences the error.
        ASSERT_TRUE(outcome.is_err());
        EXPECT_EQ(outcome.err()->code(), kPending);
        EXPECT_EQ(calls(), Calls{}) << "no driver call after a failed check";
        EXPECT_EQ(host_view(handles.context).object.sticky_error, 0u) << "the code is taken";
    }
}

TEST_P(ContextCheck, ABindingOperationBeginsWithTheBind) {
    const Case& c = GetParam();
    Handles handles = make_handles();
    // The setup leaves its context current, and a bind would then be a single query. Unbinding
    // makes the bind show both its calls, the query and the set.
    unbind_thread();
    clear_trace();

    Result<void> outcome = c.operation(handles);
    Calls expected;
    // For \"stream record_event\" the full list becomes cuCtxGetCurrent, cuCtxSetCurrent,
    // cuEventCreate, cuCtxGetCurrent, cuEventRecord. A `check` row gets no prefix, and
    // bind_to_thread consists of the prefix alone.
    if (c.kind == Kind::bind) {
        expected = {"cuCtxGetCurrent", "cuCtxSetCurrent"};
    }
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(calls(), expected);
    // The `neither` rows run here without a current context, where the driver may refuse them, so
    // only their calls are compared.
    if (c.kind != Kind::neither) {
        // The message is built only when the check fails, so err() is not dereferenced on success.
        EXPECT_TRUE(outcome.is_ok()) << outcome.err()->describe();
    }
}

// gtest needs a distinct name for every row, so new rows should not reuse an existing one.
INSTANTIATE_TEST_SUITE_P(Operations, ContextCheck, ::testing::ValuesIn(kCases), kRowName);

// The new context is already current, so the bind stops after the query and sets nothing.
TEST_F(HandlesTest, ABindOfTheCurrentContextCostsOneQuery) {
    auto context = new_context();
    clear_trace();
    ASSERT_TRUE(context->bind_to_thread().is_ok());
    EXPECT_EQ(calls(), Calls{"cuCtxGetCurrent"});
}

TEST_F(HandlesTest, AStoredCodeIsReportedOnceAndTheLatestWins) {
    auto context = new_context();
    auto stream = context->default_stream();
    context->record_error(DriverError(700u));
    // There is room for one code, so 400 replaces 700, and 700 is not reported later.
    context->record_error(DriverError(400u));
    clear_trace();

    auto first = stream->synchronize();
    ASSERT_TRUE(first.is_err());
    EXPECT_EQ(first.err()->code(), 400u);
    EXPECT_EQ(calls(), Calls{});
    // The failed call above took the code, so the same operation now reaches the driver.
    EXPECT_TRUE(stream->synchronize().is_ok()) << "the call after it proceeds";
    // The trace was empty after the failed call, so both entries belong to the second one. The
    // extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuStreamSynchronize"}));
}

} // namespace
} // namespace devbind::driver::safe::test
