// CudaRng on the stand-in driver and the stand-in random-number library: the bind at its
// making, what each failure releases, re-binding and the release.
#include "devbind/src/curand/safe/cuda_rng.h"
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/sys/entry_points.h"
#include "devbind/tests/buffers_child_process.h"
#include "devbind/tests/curand_standin.h"
#include "platform/driver/control_client.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace devbind::curand::safe {
namespace {

using driver::safe::CudaContext;

class CudaRngTest : public testing::CurandStandin {
protected:
    void SetUp() override {
        CurandStandin::SetUp();
        ASSERT_TRUE(control) << control.error();
        control.reset();
        // Made after the reset, so the context belongs to the driver's fresh state.
        context = CudaContext::new_(0).unwrap();
    }

    void TearDown() override {
        // The faults go first, so that an injected failure cannot hit the driver calls of the
        // cleanup, including the release of the context member after this method.
        control.clear_faults();
        CurandStandin::TearDown();
    }

    // Reads the shared count directly, so tests can see whether a handed-over reference was kept
    // or released.
    static std::uint32_t strong_count(const CountedRef<CudaStream>& stream) {
        return static_cast<std::uint32_t>(stream.block()->strong.load());
    }

    // Gives the code of the context's pending error, or 0 when there is none, so one comparison
    // covers both cases.
    static std::uint32_t take_sticky(const CudaContext& context) {
        auto checked = context.check_err();
        return checked.is_ok() ? 0 : checked.err()->code();
    }

    standin::ControlClient control;
    // Declared after `control` and therefore destroyed before it, while the client still exists.
    CountedRef<CudaContext> context;
};

TEST_F(CudaRngTest, ANewGeneratorIsBoundToTheStreamAndSeeded) {
    CountedRef<CudaStream> stream = context->new_stream().unwrap();
    {
        Result<CudaRng> rng = CudaRng::new_(99, stream.clone());
        ASSERT_TRUE(rng.is_ok());
        EXPECT_EQ(state().created_kind, 100U);
        EXPECT_EQ(state().bound_stream, reinterpret_cast<std::uint64_t>(stream->driver_stream()));
        // Seeding has to be the last step of the creation, after the stream is bound.
        EXPECT_EQ(last_entry(), "curandSetPseudoRandomGeneratorSeed");
        EXPECT_EQ(state().call.arguments[1], 99U);
        // One reference is the test's and one the generator's; the count returns to 1 once the
        // scope below ends.
        EXPECT_EQ(strong_count(stream), 2U);
    }
    EXPECT_EQ(last_entry(), "curandDestroyGenerator");
    EXPECT_EQ(strong_count(stream), 1U);
}

TEST_F(CudaRngTest, TheDefaultStreamIsPassedAsNull) {
    // A value that no call here would pass, so the 0 below must come from the binding and not from
    // the initial state.
    state().bound_stream = 0xFFFF;
    Result<CudaRng> rng = CudaRng::new_(1, context->default_stream());
    ASSERT_TRUE(rng.is_ok());
    EXPECT_EQ(state().bound_stream, 0U);
}

TEST_F(CudaRngTest, APendingContextErrorStaysPendingAndTheGeneratorIsMade) {
    context->record_error(driver::result::DriverError(700U));
    Result<CudaRng> rng = CudaRng::new_(1, context->default_stream());
    EXPECT_TRUE(rng.is_ok());
    // The earlier error is neither returned nor consumed by the creation, so the context still
    // reports it afterwards.
    EXPECT_EQ(take_sticky(*context), 700U);
}

TEST_F(CudaRngTest, AFailedBindIsRecordedNotReturned) {
    // Leaves no context current, so the bind has one to set. The fault is injected after this
    // call, so that it strikes the bind and not this line.
    ASSERT_EQ(driver::sys::loaded::cuCtxSetCurrent(nullptr), 0);
    ASSERT_TRUE(control.inject_nth("cuCtxSetCurrent", 1, 201));
    Result<CudaRng> rng = CudaRng::new_(1, context->default_stream());
    EXPECT_TRUE(rng.is_ok());
    // The failure waits in the context: the caller gets a working generator and learns of code 201
    // at the next check.
    EXPECT_EQ(take_sticky(*context), 201U);
}

TEST_F(CudaRngTest, AFailedCreationReleasesTheHandedOverReference) {
    CountedRef<CudaStream> stream = context->new_stream().unwrap();
    fail("curandCreateGenerator", sys::CURAND_STATUS_ALLOCATION_FAILED);
    Result<CudaRng> rng = CudaRng::new_(1, stream.clone());
    ASSERT_TRUE(rng.is_err());
    EXPECT_EQ(rng.err()->status(), sys::CURAND_STATUS_ALLOCATION_FAILED);
    // The clone was moved into the failed call, so a count above 1 would mean that the error path
    // leaked it.
    EXPECT_EQ(strong_count(stream), 1U);
}

TEST_F(CudaRngTest, AFailedBindingOrSeedingDestroysTheGenerator) {
    // The two steps that follow the creation. If either fails, the generator already exists, so it
    // must be destroyed before the error is returned.
    for (const char* failing : {"curandSetStream", "curandSetPseudoRandomGeneratorSeed"}) {
        CountedRef<CudaStream> stream = context->new_stream().unwrap();
        fail(failing, sys::CURAND_STATUS_PREEXISTING_FAILURE);
        Result<CudaRng> rng = CudaRng::new_(1, stream.clone());
        ASSERT_TRUE(rng.is_err()) << failing;
        EXPECT_EQ(rng.err()->status(), sys::CURAND_STATUS_PREEXISTING_FAILURE);
        EXPECT_EQ(last_entry(), "curandDestroyGenerator") << failing;
        EXPECT_EQ(strong_count(stream), 1U) << failing;
        // Cleared before the next row, which has to get past this step to reach its own failure.
        fail(nullptr, 0);
    }
}

TEST_F(CudaRngTest, SetStreamReleasesTheOldStreamFirstAndKeepsTheNewOneOnFailure) {
    // The stream is passed as a temporary, so the generator holds its only reference and releasing
    // it destroys the stream.
    CudaRng rng = CudaRng::new_(1, context->new_stream().unwrap()).unwrap();
    ASSERT_EQ(control.live().streams, 1U);
    CountedRef<CudaStream> next = context->new_stream().unwrap();
    control.trace_clear();
    fail("curandSetStream", sys::CURAND_STATUS_LAUNCH_FAILURE);
    // Two streams are alive at this point. The old one is let go even though the library refuses
    // the new one, which brings the count back to 1.
    const auto rebound = rng.set_stream(next.clone());
    ASSERT_TRUE(rebound.is_err());
    EXPECT_EQ(rebound.err()->status(), sys::CURAND_STATUS_LAUNCH_FAILURE);
    // The old stream, whose last reference the object held, was destroyed by the call.
    EXPECT_EQ(control.live().streams, 1U);
    // The new stream is stored in spite of the error: one reference is the test's and the other
    // the generator's.
    EXPECT_EQ(strong_count(next), 2U);
    fail(nullptr, 0);
    // The object stays usable after a failed re-binding, and later calls still reach its
    // generator.
    EXPECT_TRUE(rng.set_seed(5).is_ok());
    EXPECT_TRUE(rng.set_offset(8).is_ok());
    EXPECT_EQ(last_entry(), "curandSetGeneratorOffset");
    EXPECT_EQ(state().call.arguments[1], 8U);
}

// In a child, as the stand-in keeps the generator it could not destroy.
TEST_F(CudaRngTest, AFailedDestroyUnwindsWithItsReportAfterTheStreamIsLetGo) {
    const auto outcome = devbind::testing::run_in_child([&] {
        auto stream = context->new_stream().unwrap();
        try {
            CudaRng rng = CudaRng::new_(1, stream.clone()).unwrap();
            // Armed once the generator exists, so the failure strikes in the destructor at the end
            // of the `try` block. The panic leaves the destructor and is caught below.
            fail("curandDestroyGenerator", sys::CURAND_STATUS_INTERNAL_ERROR);
        } catch (const rt::Panic&) {
            std::printf("caught; stream references: %lu",
                        (unsigned long)stream.block()->strong.load());
        }
    });
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
    // A count of 1 inside the handler shows that the generator's stream reference was dropped
    // although its destruction panicked.
    EXPECT_EQ(outcome.out, "caught; stream references: 1");
    EXPECT_NE(outcome.err.find("called `Result::unwrap()` on an `Err` value: "
                               "CurandError(CURAND_STATUS_INTERNAL_ERROR)\n"),
              std::string::npos)
        << outcome.err;
}

} // namespace
} // namespace devbind::curand::safe
