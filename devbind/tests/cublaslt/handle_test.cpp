// CudaBlasLT: the handle with its workspace, the stream references it holds, its failures and
// its release.
#include "devbind/src/cublaslt/safe/cuda_blas_lt.h"
#include "devbind/tests/cublaslt/safe_fixture.h"
#include "rt/tests/catch_panic.h"

#include <algorithm>
#include <cstdio>

namespace devbind::cublaslt::safe {
namespace {

// Follows a CudaBlasLT from creation to release by watching three records: the cuBLASLt calls, the
// driver calls and the reference count of the stream. Creation makes the library handle first and
// then the workspace, and the tests fail each step in turn. After every outcome, success or
// failure, the count must be back at the test's own single reference.
class CudaBlasLtTest : public LtSafeTest {};

TEST_F(CudaBlasLtTest, HoldsTheStreamAndAWorkspaceWithAReferenceOfItsOwn) {
    auto stream = context->new_stream().unwrap();
    {
        CudaBlasLT blas = CudaBlasLT::new_(stream.clone()).unwrap();
        EXPECT_EQ(references(stream), 3U) << "ours, the handle's and the workspace's";
        EXPECT_EQ(&blas.stream(), &*stream);
        EXPECT_EQ(&blas.workspace().buffer().stream(), &*stream);
        EXPECT_EQ(lt.control.entry_points(), (std::vector<std::string>{"cublasLtCreate"}));
        EXPECT_EQ(lt.control.live(), 1U);
        // Clears the driver calls only, so that the count below sees just the release. The
        // cuBLASLt record keeps its cublasLtCreate.
        clear_trace();
    }
    EXPECT_EQ(lt.control.entry_points(),
              (std::vector<std::string>{"cublasLtCreate", "cublasLtDestroy"}));
    const Calls released = calls();
    EXPECT_EQ(std::count(released.begin(), released.end(), "cuMemFreeAsync"), 1);
    EXPECT_EQ(references(stream), 1U);
}

TEST_F(CudaBlasLtTest, AFailedCreationReturnsTheErrorWithoutAWorkspace) {
    auto stream = context->default_stream();
    ASSERT_TRUE(lt.control.inject("cublasLtCreate", CUBLAS_STATUS_NOT_INITIALIZED));
    // Drops the calls made for the context and stream, so that any driver call left belongs to the
    // failed creation.
    clear_trace();
    auto made = CudaBlasLT::new_(stream.clone());
    ASSERT_TRUE(made.is_err());
    EXPECT_EQ(made.err()->describe(), "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)");
    EXPECT_EQ(calls(), Calls{}) << "no driver call: no workspace";
    EXPECT_EQ(references(stream), 1U);
}

TEST_F(CudaBlasLtTest, AWorkspaceThatCannotBeMadeIsUnrecoverableAndTheHandleGoes) {
    auto stream = context->default_stream();
    // The error waiting in the context makes the workspace fail, at a point where the library
    // handle already exists.
    context->record_error(driver::safe::DriverError(719U));
    const auto caught = rt::testing::catch_panic([&] { (void)CudaBlasLT::new_(stream.clone()); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message.rfind("called `Result::unwrap()` on an `Err` value: DriverError(", 0),
              0U)
        << caught->message;
    // The unwinding has to destroy the finished handle; otherwise one would still be live.
    EXPECT_EQ(lt.control.live(), 0U);
    EXPECT_EQ(references(stream), 1U);
}

// In a child, as the stand-in keeps the handle it could not destroy.
TEST_F(CudaBlasLtTest, AHandleThatCannotBeDestroyedUnwindsWithItsReportAndReleasesTheRest) {
    const auto outcome = devbind::testing::run_in_child([&] {
        auto stream = context->new_stream().unwrap();
        try {
            CudaBlasLT blas = CudaBlasLT::new_(stream.clone()).unwrap();
            // Injected after creation, so only the destroy at the end of the try block fails. C++
            // still destroys the remaining members when a destructor throws, which is what the
            // handler counts.
            ASSERT_TRUE(lt.control.inject("cublasLtDestroy", CUBLAS_STATUS_NOT_INITIALIZED));
            clear_trace();
        } catch (const rt::Panic&) {
            const Calls released = calls();
            // The child shares no memory with the test, so its counts travel back as output and
            // are compared there.
            std::printf("caught; workspace frees: %ld, stream references: %lu",
                        (long)std::count(released.begin(), released.end(), "cuMemFreeAsync"),
                        (unsigned long)references(stream));
        }
    });
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
    EXPECT_EQ(outcome.out, "caught; workspace frees: 1, stream references: 1");
    // The report is written to the error stream when the panic starts, so it is there even though
    // the panic was caught.
    EXPECT_NE(outcome.err.find("called `Result::unwrap()` on an `Err` value: "
                               "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)\n"),
              std::string::npos)
        << outcome.err;
}

} // namespace
} // namespace devbind::cublaslt::safe
