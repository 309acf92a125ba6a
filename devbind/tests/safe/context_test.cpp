// Making a context, its state switches, and every field at the byte the host reads it from.
#include "devbind/tests/safe/driver_fixture.h"

#include <cstring>

namespace devbind::driver::safe::test {
namespace {

// One step of CudaContext::new_ fails: its error comes back and nothing stays held.
struct NewCase {
    // Names the test instance through kRowName, and is what PrintTo shows when the row fails.
    const char* name;
    const char* failing_call;
    // The whole trace expected, in order: the failing call itself and any clean-up made after it.
    Calls calls;
};

class NewContext : public HandlesTest, public ::testing::WithParamInterface<NewCase> {};

// GoogleTest finds this by argument-dependent lookup, so a failing row is shown by its name and
// not as a dump of bytes.
void PrintTo(const NewCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(NewContext, AFailedStepReturnsItsErrorAndHoldsNothing) {
    // Only the first call of the named entry point fails. In the bind row cuCtxSetCurrent is
    // called twice: the first call returns 101, and the second, made by the release, goes through.
    ASSERT_TRUE(control.inject_nth(GetParam().failing_call, 1, 101));
    auto context = CudaContext::new_(0);
    ASSERT_TRUE(context.is_err());
    EXPECT_EQ(context.err()->code(), 101u);
    // Comparing the whole trace catches an extra call as well as a missing release. TearDown then
    // checks that the driver counts no context retain.
    EXPECT_EQ(calls(), GetParam().calls);
}

// The rows follow the order of the steps, so each trace shows how far construction came. Up to the
// retain there is nothing to undo and the trace ends at the failing call; from the attribute query
// on, a failure must be followed by cuDevicePrimaryCtxRelease_v2.
INSTANTIATE_TEST_SUITE_P(
    Steps, NewContext,
    ::testing::Values(NewCase{"init", "cuInit", {"cuInit"}},
                      NewCase{"device", "cuDeviceGet", {"cuInit", "cuDeviceGet"}},
                      NewCase{"retain",
                              "cuDevicePrimaryCtxRetain",
                              {"cuInit", "cuDeviceGet", "cuDevicePrimaryCtxRetain"}},
                      NewCase{"pools_query",
                              "cuDeviceGetAttribute",
                              {"cuInit", "cuDeviceGet", "cuDevicePrimaryCtxRetain",
                               "cuDeviceGetAttribute", "cuDevicePrimaryCtxRelease_v2"}},
                      // A failed bind gives the new reference back: the release binds again and
                      // gives the primary context back.
                      NewCase{"bind",
                              "cuCtxSetCurrent",
                              {"cuInit", "cuDeviceGet", "cuDevicePrimaryCtxRetain",
                               "cuDeviceGetAttribute", "cuCtxGetCurrent", "cuCtxSetCurrent",
                               "cuCtxGetCurrent", "cuCtxSetCurrent",
                               "cuDevicePrimaryCtxRelease_v2"}}),
    kRowName);

TEST_F(HandlesTest, NewContextMakesItCurrent) {
    auto context = new_context();
    // The bind asks for the current context first and sets it only when it is another one. Later
    // binds on the same thread therefore show cuCtxGetCurrent alone, which many traces in the
    // other tests rely on.
    EXPECT_EQ(calls(), (Calls{"cuInit", "cuDeviceGet", "cuDevicePrimaryCtxRetain",
                              "cuDeviceGetAttribute", "cuCtxGetCurrent", "cuCtxSetCurrent"}));
    sys::CUcontext current = nullptr;
    // Asks the driver directly, so the answer does not rest on what the context object believes.
    ASSERT_EQ(sys::loaded::cuCtxGetCurrent(&current), 0);
    EXPECT_EQ(current, context->driver_context());
}

struct PoolsCase {
    const char* name;
    // The driver's answer to the memory pools query, against which `supported` is the expected
    // reading.
    int attribute;
    bool supported;
};

class MemoryPools : public HandlesTest, public ::testing::WithParamInterface<PoolsCase> {};

void PrintTo(const PoolsCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(MemoryPools, SetStreamOrderedAllocationSupport) {
    // Must come before new_context(): the attribute is read once while the context is made, as the
    // construction trace shows.
    ASSERT_TRUE(control.set_attribute(0, sys::CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED,
                                      GetParam().attribute));
    auto context = new_context();
    EXPECT_EQ(context->async_alloc_supported(), GetParam().supported);
    // The host's field is a number and not a bool, so the expectation is turned into 1 or 0.
    EXPECT_EQ(host_view(context).object.async_alloc_supported, GetParam().supported ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Attribute, MemoryPools,
                         ::testing::Values(PoolsCase{"one", 1, true}, PoolsCase{"zero", 0, false}),
                         kRowName);

TEST_F(HandlesTest, DeviceCountInitialisesFirst) {
    ASSERT_TRUE(control.set_device_count(3));
    EXPECT_EQ(CudaContext::device_count().unwrap(), 3);
    // No context exists here, so device_count() has to make the cuInit call itself before it can
    // ask for the count.
    EXPECT_EQ(calls(), (Calls{"cuInit", "cuDeviceGetCount"}));
}

TEST_F(HandlesTest, DeviceQueriesAnswerForTheContextsDevice) {
    // With two devices ordinal 1 is valid, and naming only the second one exposes a query that
    // goes to device 0.
    ASSERT_TRUE(control.set_device_count(2));
    ASSERT_TRUE(control.set_device_name(1, "second device"));
    auto context = new_context(1);
    EXPECT_EQ(context->device(), 1);
    EXPECT_EQ(context->ordinal(), 1u);
    EXPECT_EQ(context->name().unwrap(), "second device");
    // Set after the context was made, so 256 can come back only if attribute() asks the driver at
    // the time of the call.
    ASSERT_TRUE(control.set_attribute(1, sys::CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK, 256));
    EXPECT_EQ(context->attribute(sys::CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK).unwrap(), 256);
}

TEST_F(HandlesTest, MemoryTrackingIsSwitchedOnOnceWithTheFirstLimit) {
    auto context = new_context();
    EXPECT_FALSE(context->is_memory_tracking());
    context->enable_memory_tracking(1000);
    // The second call changes nothing: the limit stays at 1000 and does not become 5000.
    context->enable_memory_tracking(5000);
    EXPECT_TRUE(context->is_memory_tracking());
    EXPECT_EQ(context->device_memory_limit(), 1000u);
    EXPECT_EQ(host_view(context).object.memory_tracking, 1);
    EXPECT_EQ(host_view(context).object.device_memory_limit, 1000u);
}

TEST_F(HandlesTest, EventTrackingStartsOnAndSwitches) {
    auto context = new_context();
    EXPECT_TRUE(context->is_event_tracking());
    context->disable_event_tracking();
    EXPECT_FALSE(context->is_event_tracking());
    // The switch is read twice, through the accessor and through the host's view, since both sides
    // work on the same field.
    EXPECT_EQ(host_view(context).object.event_tracking, 0);
    context->enable_event_tracking();
    EXPECT_EQ(host_view(context).object.event_tracking, 1);
}

TEST_F(HandlesTest, HostMemoryUsageIsReadUnderItsLock) {
    auto context = new_context();
    EXPECT_EQ(context->get_host_memory_usage(), 0u);

    // The host's build poisons the lock the same way: its flag byte.
    auto& block = const_cast<QevCudaContextBlock&>(host_view(context));
    // Written straight into the live block. The next take of the lock finds the flag set and
    // panics instead of returning the usage.
    block.object.host_memory_lock.poisoned = 1;
    try {
        context->get_host_memory_usage();
        ADD_FAILURE() << "a poisoned lock must fail";
    } catch (const rt::Panic& panic) {
        EXPECT_EQ(panic.message(), "called `Result::unwrap()` on an `Err` value");
    }
    // A state of 0 means that nobody holds the lock. A failed take that kept its hold would block
    // a later writer for good.
    EXPECT_EQ(block.object.host_memory_lock.state, 0u) << "the failed take left it free";
}

// What the host reads from each field, byte for byte, after the plug-in's side has set it.
TEST_F(HandlesTest, TheHostReadsEveryFieldAtItsOffset) {
    auto context = new_context();
    // This is a view of the live block and not a copy, so the checks below see each change as it
    // is made.
    const QevCudaContextBlock& block = host_view(context);
    EXPECT_EQ(block.strong, 1u);
    // All strong references together hold one weak count, so a new block starts at 1 and not at 0.
    EXPECT_EQ(block.weak, 1u);
    EXPECT_EQ(block.object.driver_context, context->driver_context());
    EXPECT_EQ(block.object.ordinal, 0u);
    EXPECT_EQ(block.object.stream_count, 0u);
    EXPECT_EQ(block.object.device_memory_limit, 0u);
    EXPECT_EQ(block.object.device_memory_lock.state, 0u);
    EXPECT_EQ(block.object.device_memory_lock.poisoned, 0);
    EXPECT_EQ(block.object.device_memory_in_use, 0u);
    EXPECT_EQ(block.object.host_memory_lock.state, 0u);
    EXPECT_EQ(block.object.host_memory_in_use, 0u);
    EXPECT_EQ(block.object.device, 0);
    EXPECT_EQ(block.object.sticky_error, 0u);
    EXPECT_EQ(block.object.event_tracking, 1);
    EXPECT_EQ(block.object.memory_tracking, 0);

    {
        // The inner scope keeps the write guard alive while the lock's state is read, and ends it
        // before the value is checked from outside.
        auto writer = context->device_memory_in_use().write();
        *writer = 4096;
        // A held write lock sets the low 30 bits, which is 1073741823.
        EXPECT_EQ(block.object.device_memory_lock.state, (1u << 30) - 1);
    }
    EXPECT_EQ(block.object.device_memory_in_use, 4096u);
    *context->device_memory_in_use().write() = 0;

    context->record_error(DriverError(719u));
    EXPECT_EQ(block.object.sticky_error, 719u);
    // Taking the code also clears it. Left pending, 719 would be returned by the bind inside
    // load_module below, and its unwrap would fail.
    EXPECT_EQ(take_sticky(*context), 719u);

    auto stream = context->new_stream().unwrap();
    auto again = context.clone();
    EXPECT_EQ(block.strong, 3u) << "ours, the clone and the stream's";
    EXPECT_EQ(block.object.stream_count, 1u);

    const auto& stream_block = *reinterpret_cast<const QevCudaStreamBlock*>(stream.block());
    EXPECT_EQ(stream_block.strong, 1u);
    EXPECT_EQ(stream_block.weak, 1u);
    // The host's pointer is the address of the whole block, counts included, and not that of the
    // object behind them.
    EXPECT_EQ(stream_block.object.context, &block);
    EXPECT_EQ(stream_block.object.driver_stream, stream->driver_stream());
    EXPECT_EQ(stream_block.object.fuel_check, 0);
    auto fuel = context->fuel_check_stream();
    EXPECT_EQ(reinterpret_cast<const QevCudaStreamBlock*>(fuel.block())->object.fuel_check, 1);

    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    const auto& module_block = *reinterpret_cast<const QevCudaModuleBlock*>(module.block());
    EXPECT_EQ(module_block.strong, 1u);
    EXPECT_EQ(module_block.object.context, &block);
    EXPECT_EQ(module_block.object.driver_module, module->driver_module());

    auto event = context->new_event().unwrap();
    QevCudaEvent event_view;
    // An event is held by value and has no counted block, so its own bytes are copied into the
    // host's type. The view owns nothing: `event` alone destroys the driver's handle.
    std::memcpy(&event_view, &event, sizeof event_view);
    EXPECT_EQ(event_view.context, &block);
    EXPECT_EQ(event_view.driver_event, event.driver_event());
}

// A reference made by the host crosses as one pointer and is taken back.
TEST_F(HandlesTest, AReferenceCrossesAsTheBlockAddress) {
    auto context = new_context();
    auto stream = context->default_stream();
    QevCudaStreamBlock* handed =
        reinterpret_cast<QevCudaStreamBlock*>(std::move(stream).into_raw());
    // into_raw() gives up the reference without lowering the count, so the raw pointer now stands
    // for that 1. If it were not taken back, the stream and the context it holds would stay alive.
    EXPECT_EQ(handed->strong, 1u);
    auto taken =
        CountedRef<CudaStream>::from_raw(reinterpret_cast<CountedBlock<CudaStream>*>(handed));
    // The stream taken back still refers to the same context block as before the crossing.
    EXPECT_EQ(taken->context().block(), context.block());
}

} // namespace
} // namespace devbind::driver::safe::test
