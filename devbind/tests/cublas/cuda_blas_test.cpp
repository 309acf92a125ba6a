// CudaBlas on the stand-in driver and the stand-in cuBLAS: the context bind whose failure waits
// in the sticky error, the charges of each operation, the stream references it holds and moves,
// and the release.
#include "devbind/src/cublas/safe/cuda_blas.h"
#include "devbind/src/cublas/sys/entry_points.h"
#include "devbind/src/cublas/sys/metering.h"
#include "devbind/tests/buffers_child_process.h"
#include "devbind/tests/cublas/blas_control.h"
#include "devbind/tests/safe/driver_fixture.h"

#include <cstdio>

namespace devbind::cublas::safe {
namespace {

using devbind::testing::Charges;
using driver::safe::CudaContext;
using driver::safe::DriverError;
using driver::safe::test::Calls;
using sys::signature_constant;

class CudaBlasTest : public driver::safe::test::HandlesTest {
protected:
    // The base fixture comes first because new_context() needs the driver it sets up. The reset
    // keeps earlier library calls out of entry_points(), which tests below compare as a whole
    // list.
    void SetUp() override {
        HandlesTest::SetUp();
        ASSERT_TRUE(blas) << blas.error();
        blas.reset();
        context = new_context();
    }
    // Handles made in a test body are locals and already gone by now, so a count above 0 is a
    // leak. The context is let go before the base fixture is torn down.
    void TearDown() override {
        context.reset();
        EXPECT_EQ(blas.live(), 0U) << "cuBLAS handles left";
        HandlesTest::TearDown();
    }

    // The strong count read from the control block, with the test's own reference included: 1
    // means nobody else holds the stream, 2 that one CudaBlas does too.
    static std::uint64_t references(const CountedRef<CudaStream>& stream) {
        return stream.block()->strong.load();
    }

    standin_blas::ControlClient blas{"libcublas.so"};
    CountedRef<CudaContext> context;
};

TEST_F(CudaBlasTest, ANewHandleIsBoundToItsStreamAndChargesTwoCalls) {
    auto stream = context->new_stream().unwrap();
    // The counters are never reset, so only a difference from a snapshot means something.
    const Charges before = Charges::now();
    {
        CudaBlas blas_handle = CudaBlas::new_(stream.clone()).unwrap();
        const Charges charged = Charges::now().since(before);
        // Creation is two charged calls of 5 each, the create and the bind to the stream.
        EXPECT_EQ(charged.fuel, 10U);
        // XOR gives the same result in either order, so the signature shows which calls were made
        // and the list below shows their order.
        EXPECT_EQ(charged.signature,
                  signature_constant("cublasCreate_v2") ^ signature_constant("cublasSetStream_v2"));
        EXPECT_EQ(blas.entry_points(),
                  (std::vector<std::string>{"cublasCreate_v2", "cublasSetStream_v2"}));
        sys::cudaStream_t bound = nullptr;
        // This query goes through a metered entry point itself, so it has to come after the
        // charges and the call list were checked.
        EXPECT_EQ(sys::loaded::cublasGetStream_v2(blas_handle.handle(), &bound),
                  sys::CUBLAS_STATUS_SUCCESS);
        EXPECT_EQ(bound, stream->driver_stream());
        EXPECT_EQ(references(stream), 2U);
    }
    EXPECT_EQ(references(stream), 1U);
}

TEST_F(CudaBlasTest, AFailedCreationIsReturnedWithTheStreamReleased) {
    auto stream = context->default_stream();
    ASSERT_TRUE(blas.inject("cublasCreate_v2", sys::CUBLAS_STATUS_ALLOC_FAILED));
    const Charges before = Charges::now();
    auto made = CudaBlas::new_(stream.clone());
    ASSERT_TRUE(made.is_err());
    EXPECT_EQ(made.err()->describe(), "CublasError(CUBLAS_STATUS_ALLOC_FAILED)");
    // The failed create is still charged, and 5 rather than 10 shows that no bind to the stream
    // followed it.
    EXPECT_EQ(Charges::now().since(before).fuel, 5U);
    EXPECT_EQ(references(stream), 1U);
}

TEST_F(CudaBlasTest, AFailedBindOfTheNewHandleIsReturnedAndTheHandleGoes) {
    auto stream = context->default_stream();
    ASSERT_TRUE(blas.inject("cublasSetStream_v2", sys::CUBLAS_STATUS_INTERNAL_ERROR));
    auto made = CudaBlas::new_(stream.clone());
    ASSERT_TRUE(made.is_err());
    EXPECT_EQ(made.err()->status(), sys::CUBLAS_STATUS_INTERNAL_ERROR);
    // By the time the bind fails the library has already made a handle, so the error path must
    // destroy it. Without the third call the live count in TearDown would be 1.
    EXPECT_EQ(
        blas.entry_points(),
        (std::vector<std::string>{"cublasCreate_v2", "cublasSetStream_v2", "cublasDestroy_v2"}));
    EXPECT_EQ(references(stream), 1U);
}

TEST_F(CudaBlasTest, APendingStickyErrorSkipsTheBindAndStaysPending) {
    auto stream = context->default_stream();
    context->record_error(DriverError(719U));
    clear_trace();
    {
        auto made = CudaBlas::new_(stream.clone());
        ASSERT_TRUE(made.is_ok());
    }
    // The handle was also released inside the block, so the empty trace covers its whole life, not
    // just its making.
    EXPECT_EQ(calls(), Calls{}) << "no driver call";
    // Getting the same 719 back shows that making the handle neither consumed the pending error
    // nor replaced it.
    EXPECT_EQ(take_sticky(*context), 719U);
}

TEST_F(CudaBlasTest, AContextAlreadyCurrentIsOnlyAskedFor) {
    auto stream = context->default_stream();
    clear_trace();
    { auto made = CudaBlas::new_(stream.clone()).unwrap(); }
    // With the context already current on this thread, one query is enough and cuCtxSetCurrent is
    // not called.
    EXPECT_EQ(calls(), Calls{"cuCtxGetCurrent"});
}

TEST_F(CudaBlasTest, AFailedBindIsRecordedAndTheHandleIsMadeAllTheSame) {
    auto stream = context->default_stream();
    // Without a current context the bind has to go on to cuCtxSetCurrent, where the injected 201
    // meets it.
    unbind_thread();
    ASSERT_TRUE(control.inject_nth("cuCtxSetCurrent", 1, 201));
    clear_trace();
    {
        auto made = CudaBlas::new_(stream.clone());
        ASSERT_TRUE(made.is_ok());
    }
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuCtxSetCurrent"}));
    // new_ returned a handle and no error, so the context's sticky error is where the failure can
    // be seen.
    EXPECT_EQ(take_sticky(*context), 201U);
}

TEST_F(CudaBlasTest, SetStreamMovesTheHandleAndTheReference) {
    auto first = context->new_stream().unwrap();
    auto second = context->new_stream().unwrap();
    CudaBlas blas_handle = CudaBlas::new_(first.clone()).unwrap();
    EXPECT_EQ(references(first), 2U);
    const Charges before = Charges::now();
    ASSERT_TRUE(blas_handle.set_stream(second.clone()).is_ok());
    // Moving costs one library call: the handle is bound anew, not destroyed and created again.
    EXPECT_EQ(Charges::now().since(before).fuel, 5U);
    // The wrapper gave up its reference to the first stream, which leaves the test's own.
    EXPECT_EQ(references(first), 1U);
    EXPECT_EQ(references(second), 2U);
    sys::cudaStream_t bound = nullptr;
    EXPECT_EQ(sys::loaded::cublasGetStream_v2(blas_handle.handle(), &bound),
              sys::CUBLAS_STATUS_SUCCESS);
    EXPECT_EQ(bound, second->driver_stream());

    // A failed move keeps the new reference.
    auto third = context->new_stream().unwrap();
    ASSERT_TRUE(blas.inject("cublasSetStream_v2", sys::CUBLAS_STATUS_INVALID_VALUE));
    auto moved = blas_handle.set_stream(third.clone());
    ASSERT_TRUE(moved.is_err());
    EXPECT_EQ(moved.err()->status(), sys::CUBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(references(second), 1U);
    EXPECT_EQ(references(third), 2U);
}

TEST_F(CudaBlasTest, PointerModeRoundTripsThroughTheLibrary) {
    CudaBlas blas_handle = CudaBlas::new_(context->default_stream()).unwrap();
    EXPECT_EQ(*blas_handle.get_pointer_mode().ok(), sys::CUBLAS_POINTER_MODE_HOST);
    ASSERT_TRUE(blas_handle.set_pointer_mode(sys::CUBLAS_POINTER_MODE_DEVICE).is_ok());
    EXPECT_EQ(*blas_handle.get_pointer_mode().ok(), sys::CUBLAS_POINTER_MODE_DEVICE);
    // The mode is passed on untested: the library judges it.
    auto rejected = blas_handle.set_pointer_mode(static_cast<sys::cublasPointerMode_t>(9));
    ASSERT_TRUE(rejected.is_err());
    EXPECT_EQ(rejected.err()->status(), sys::CUBLAS_STATUS_INVALID_VALUE);
    ASSERT_TRUE(blas.inject("cublasGetPointerMode_v2", sys::CUBLAS_STATUS_NOT_INITIALIZED));
    // Taken after the earlier calls, so the 5 below belongs to the failing read alone: a call is
    // charged whatever the library answers.
    const Charges before = Charges::now();
    auto failed = blas_handle.get_pointer_mode();
    ASSERT_TRUE(failed.is_err());
    EXPECT_EQ(failed.err()->status(), sys::CUBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(Charges::now().since(before).fuel, 5U);
}

TEST_F(CudaBlasTest, TheReleaseChargesOneDestroyAndAMovedFromHandleNothing) {
    auto stream = context->default_stream();
    // An optional lets the test choose the moment of release with reset().
    std::optional<CudaBlas> kept;
    Charges moved_from = Charges::now();
    {
        CudaBlas blas_handle = CudaBlas::new_(stream.clone()).unwrap();
        kept.emplace(std::move(blas_handle));
        // Read before the closing brace, so the difference below holds only what the moved-from
        // object's destructor charges.
        moved_from = Charges::now();
    } // the moved-from blas_handle, without a handle, is released here
    EXPECT_EQ(Charges::now().since(moved_from).fuel, 0U);
    const Charges before = Charges::now();
    // The move handed the handle over: it was not copied, and the moved-from object did not
    // destroy it.
    EXPECT_EQ(blas.live(), 1U);
    kept.reset();
    const Charges charged = Charges::now().since(before);
    EXPECT_EQ(charged.fuel, 5U);
    EXPECT_EQ(charged.signature, signature_constant("cublasDestroy_v2"));
    EXPECT_EQ(references(stream), 1U);
}

// In a child, as the stand-in keeps the handle it could not destroy.
TEST_F(CudaBlasTest, AHandleThatCannotBeDestroyedUnwindsWithItsReportAndLetsGoOfTheStream) {
    // The destructor itself raises the panic when the try block ends. The failure is injected only
    // after the handle was made, so that the destroy call is the one to fail.
    const auto outcome = devbind::testing::run_in_child([&] {
        auto stream = context->new_stream().unwrap();
        try {
            CudaBlas blas_handle = CudaBlas::new_(stream.clone()).unwrap();
            ASSERT_TRUE(blas.inject("cublasDestroy_v2", sys::CUBLAS_STATUS_NOT_INITIALIZED));
        } catch (const rt::Panic&) {
            // A count of 1 means that the wrapper's stream reference was dropped during unwinding,
            // although its destructor did not finish normally.
            std::printf("caught; stream references: %lu", (unsigned long)references(stream));
        }
    });
    // Status 0 shows that the panic could leave the destructor and be caught. Out of a noexcept
    // destructor it would have ended the child through std::terminate.
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
    EXPECT_EQ(outcome.out, "caught; stream references: 1");
    // Searched for, not compared whole, so other error output around it does no harm, but the
    // location and message must match exactly.
    EXPECT_NE(outcome.err.find("panicked at devbind/src/cublas/safe:85:55:\n"
                               "called `Result::unwrap()` on an `Err` value: "
                               "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)\n"),
              std::string::npos)
        << outcome.err;
}

} // namespace
} // namespace devbind::cublas::safe
