// Releases never fail: each makes its calls in a fixed order, stores every driver failure in
// the context's sticky error (the latest wins) and goes on; the next checking operation
// returns the stored code.
#include "devbind/src/driver/safe/core/sync_on_drop.h"
#include "devbind/tests/safe/driver_fixture.h"

#include <functional>
#include <memory>

namespace devbind::driver::safe::test {
namespace {

// A handle made on `context` and held until the row releases it.
struct Held {
    // Empty until a row fills it. Copies share one handle, so releasing through one copy releases
    // it for all.
    std::function<void()> release;
};

struct ReleaseCase {
    const char* name;
    std::function<Held(const CountedRef<CudaContext>&)> make;
    const char* destroy; // the driver call that destroys the handle, or "" for none
};

template <class T>
Held hold(T value) {
    // std::function needs a callable that can be copied, while the handles are moved; the shared
    // pointer bridges that. The optional lets the handle end at a chosen moment while the closure
    // lives on, and a second reset finds it empty and does nothing.
    auto slot = std::make_shared<std::optional<T>>(std::move(value));
    return Held{[slot] { slot->reset(); }};
}

// An empty last field marks a handle whose release binds but destroys nothing, as for the default
// and fuel-check streams.
const ReleaseCase kReleases[] = {
    {"event", [](const auto& c) { return hold(c->new_event().unwrap()); }, "cuEventDestroy_v2"},
    {"stream", [](const auto& c) { return hold(c->new_stream().unwrap()); }, "cuStreamDestroy_v2"},
    {"module",
     [](const auto& c) { return hold(c->load_module(Ptx::from_file(kTestKernels)).unwrap()); },
     "cuModuleUnload"},
    {"default stream", [](const auto& c) { return hold(c->default_stream()); }, ""},
    {"fuel-check stream", [](const auto& c) { return hold(c->fuel_check_stream()); }, ""},
    {"context", [](const auto& c) { return hold(c.clone()); }, "cuDevicePrimaryCtxRelease_v2"},
};

class Release : public HandlesTest, public ::testing::WithParamInterface<ReleaseCase> {
protected:
    // The row's handle, held by nothing but `held`; `keeper` holds the context for the rows that
    // release something else, and is empty for the row that releases the context.
    void make_row_handle(std::optional<DriverError> pending = std::nullopt) {
        keeper = new_context();
        // For the context row the keeper is moved out and stays empty. The clone in `held` raises
        // the count to 2, and when this local goes at the end of the function `held` is the last
        // holder, so its release really reaches the driver.
        CountedRef<CudaContext> context =
            std::string(GetParam().name) == "context" ? std::move(keeper) : keeper.clone();
        held = GetParam().make(context);
        if (pending) {
            // Recorded after the handle is made, because making one could return the code. It goes
            // through `context`, as the keeper may be empty.
            context->record_error(*pending);
        }
    }

    // The code pending on the keeper after the release.
    void expect_pending(std::uint32_t code) {
        // With the context row there is no object left whose code could be read, so nothing is
        // checked.
        if (keeper) {
            EXPECT_EQ(take_sticky(*keeper), code);
        }
    }

    void TearDown() override {
        // The handle goes first and the keeper after it. Both are members and would otherwise
        // outlive the leak check in the fixture's TearDown, which would then count them as left
        // over.
        held = Held{};
        keeper.reset();
        HandlesTest::TearDown();
    }

    CountedRef<CudaContext> keeper;
    Held held;

    // The release of the row's handle, with `context` as its last other holder for a context.
    Calls release_calls(Calls bind) {
        Calls expected = std::move(bind);
        // With no destroying call the expected trace is the bind alone.
        if (*GetParam().destroy != '\0') {
            expected.push_back(GetParam().destroy);
        }
        return expected;
    }
};

void PrintTo(const ReleaseCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(Release, BindsThenDestroys) {
    make_row_handle();
    // Making the context left it current on this thread. Clearing that forces the bind to show
    // both of its calls.
    unbind_thread();
    clear_trace();
    held.release();
    EXPECT_EQ(calls(), release_calls({"cuCtxGetCurrent", "cuCtxSetCurrent"}));
    expect_pending(0);
}

TEST_P(Release, APendingCodeSkipsTheBindAndStaysPending) {
    make_row_handle(DriverError(700u));
    clear_trace();
    held.release();
    // The pending 700 makes the bind end before it reaches the driver, yet the handle is still
    // destroyed: the event row shows cuEventDestroy_v2 and nothing else.
    EXPECT_EQ(calls(), release_calls({}));
    expect_pending(700);
}

TEST_P(Release, AFailedBindIsStoredAndTheHandleIsStillDestroyed) {
    make_row_handle();
    ASSERT_TRUE(control.inject_nth("cuCtxGetCurrent", 1, 201));
    clear_trace();
    held.release();
    // cuCtxGetCurrent itself fails, so cuCtxSetCurrent is not tried, but the destroying call still
    // follows.
    EXPECT_EQ(calls(), release_calls({"cuCtxGetCurrent"}));
    expect_pending(201);
}

// A suite of its own, so that it can run on fewer rows than Release: those with a destroying call
// that can be made to fail.
class FailedDestroy : public Release {};

TEST_P(FailedDestroy, IsStoredAndReturnedByTheNextCheck) {
    make_row_handle();
    ASSERT_TRUE(control.inject_nth(GetParam().destroy, 1, 400));
    held.release();
    if (keeper) {
        auto stream = keeper->default_stream();
        // Leaves out the calls of the failed release, so that the trace shows the check alone.
        clear_trace();
        auto next = stream->synchronize();
        ASSERT_TRUE(next.is_err());
        EXPECT_EQ(next.err()->code(), 400u);
        EXPECT_EQ(calls(), Calls{}) << "returned without calling the driver";
        // The first synchronize() took the code with it, so the second one runs normally.
        EXPECT_TRUE(stream->synchronize().is_ok());
    } else {
        // The context's own slot went with it; the driver still holds the retain whose release
        // failed, and the leak check wants it back.
        EXPECT_EQ(sys::loaded::cuDevicePrimaryCtxRelease_v2(0), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Handles, Release, ::testing::ValuesIn(kReleases), kRowName);

// Leaves out the rows with an empty `destroy`, which keeps four of the six: event, stream, module
// and context.
std::vector<ReleaseCase> destroying_releases() {
    std::vector<ReleaseCase> cases;
    for (const ReleaseCase& c : kReleases) {
        if (*c.destroy != '\0') {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Handles, FailedDestroy, ::testing::ValuesIn(destroying_releases()),
                         kRowName);

TEST_F(HandlesTest, OfTwoFailedReleasesTheLaterCodeIsReturned) {
    auto context = new_context();
    auto event = std::make_optional(context->new_event().unwrap());
    auto stream = std::make_optional(context->new_stream().unwrap());
    ASSERT_TRUE(control.inject_nth("cuEventDestroy_v2", 1, 700));
    ASSERT_TRUE(control.inject_nth("cuStreamDestroy_v2", 1, 400));
    // This stores 700. The stream's release below then skips its bind because of it, still calls
    // the driver, and overwrites it with 400.
    event.reset();
    stream.reset();
    auto next = context->synchronize();
    ASSERT_TRUE(next.is_err());
    EXPECT_EQ(next.err()->code(), 400u);
    // The earlier 700 is gone and not queued behind the later code.
    EXPECT_EQ(take_sticky(*context), 0u);
}

TEST_F(HandlesTest, MoveAssigningAnEventReleasesTheOldOne) {
    auto context = new_context();
    auto target = context->new_event().unwrap();
    auto source = context->new_event().unwrap();
    sys::CUevent moved = source.driver_event();
    clear_trace();
    target = std::move(source);
    // The calls belong to the event that `target` held before; taking over the new handle needs
    // none.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuEventDestroy_v2"}));
    EXPECT_FALSE(source);
    EXPECT_EQ(target.driver_event(), moved);
    // Two events were made and one was destroyed.
    EXPECT_EQ(control.live().events, 1u);

    auto& alias = target;
    clear_trace();
    target = std::move(alias);
    // A self-move must not destroy the handle that it is about to keep.
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(target.driver_event(), moved);

    CudaEvent constructed(std::move(target));
    // Only `constructed` owns the handle now, so the driver sees a single destroy when the test
    // ends.
    EXPECT_FALSE(target);
    EXPECT_EQ(constructed.driver_event(), moved);
}

TEST_F(HandlesTest, AFunctionGivesBackOnlyItsModule) {
    auto context = new_context();
    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    auto function = std::make_optional(module->load_function(kKernel).unwrap());
    // The function's own reference makes it two.
    EXPECT_EQ(module.block()->strong.load(), 2u);
    clear_trace();
    function.reset();
    // A function has nothing to destroy in the driver. Its release lowers the module's count from
    // 2 to 1 and makes no call.
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(module.block()->strong.load(), 1u);

    // The function keeps its module alive past the last other reference.
    function.emplace(module->load_function(kKernel).unwrap());
    module.reset();
    EXPECT_EQ(control.live().modules, 1u);
    clear_trace();
    function.reset();
    // Now the function held the last reference, so letting it go unloads the module.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuModuleUnload"}));
}

TEST_F(HandlesTest, HandlesKeepTheirContextAlive) {
    auto context = new_context();
    auto stream = context->new_stream().unwrap();
    auto event = std::make_optional(context->new_event().unwrap());
    context.reset();
    // The stream and the event each hold a reference, so the retain outlives ours.
    EXPECT_EQ(control.live().contexts, 1u);
    // Leaves the stream as the only holder, so that its release also brings down the context.
    event.reset();
    clear_trace();
    stream.reset();
    // Each of the two releases binds for itself, hence cuCtxGetCurrent twice. The other order
    // would destroy the stream in a context that had already been given back.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuStreamDestroy_v2", "cuCtxGetCurrent",
                              "cuDevicePrimaryCtxRelease_v2"}))
        << "the stream is destroyed before its context reference goes";
}

// SyncOnDrop, both forms: what the guard does when it ends, and where a failure goes.
struct GuardCase {
    const char* name;
    // Chooses the form: true records the event on the stream, false waits for the stream.
    bool recording;
    const char* call;
};

class Guard : public HandlesTest, public ::testing::WithParamInterface<GuardCase> {
protected:
    // The guard lives only inside its branch, so its work is done by the closing brace and the
    // caller can read the trace right after this returns.
    void end_guard(const CudaStream& stream, const CudaEvent& event) {
        if (GetParam().recording) {
            auto guard = SyncOnDrop::recording(&event, stream);
        } else {
            auto guard = SyncOnDrop::synchronizing(&stream);
        }
    }
};

void PrintTo(const GuardCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(Guard, RunsItsCallWhenItEnds) {
    auto context = new_context();
    auto stream = context->new_stream().unwrap();
    auto event = context->new_event().unwrap();
    clear_trace();
    end_guard(*stream, event);
    // The guard binds the context before its one call, just as a release does.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", GetParam().call}));
}

TEST_P(Guard, StoresAFailureInsteadOfFailing) {
    auto context = new_context();
    auto stream = context->new_stream().unwrap();
    auto event = context->new_event().unwrap();
    ASSERT_TRUE(control.inject_nth(GetParam().call, 1, 700));
    end_guard(*stream, event);
    // A destructor has no result to return, so the failure is left in the context for the next
    // check.
    EXPECT_EQ(take_sticky(*context), 700u);
}

TEST_P(Guard, AnEmptyGuardDoesNothing) {
    auto context = new_context();
    auto stream = context->new_stream().unwrap();
    clear_trace();
    // The forms differ in what makes them empty: recording still takes a stream and is emptied by
    // a null event, synchronizing by a null stream.
    if (GetParam().recording) {
        auto guard = SyncOnDrop::recording(nullptr, *stream);
    } else {
        auto guard = SyncOnDrop::synchronizing(nullptr);
    }
    // An empty guard does not even bind.
    EXPECT_EQ(calls(), Calls{});
}

INSTANTIATE_TEST_SUITE_P(Forms, Guard,
                         ::testing::Values(GuardCase{"synchronizing", false, "cuStreamSynchronize"},
                                           GuardCase{"recording", true, "cuEventRecord"}),
                         kRowName);

} // namespace
} // namespace devbind::driver::safe::test
