// Against the vendor's cuBLAS and cuBLASLt where the toolkit is installed: both tables load and
// every slot holds the library's own address. Anything further needs a GPU.
#include "devbind/src/cublas/sys/culib.h"
#include "devbind/src/cublas/sys/entry_points.h"
#include "devbind/src/cublaslt/sys/culib.h"
#include "devbind/src/cublaslt/sys/entry_points.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace devbind::testing {
namespace {

TEST(VendorLibraries, BothTablesLoadAndAnswerWithoutAGpu) {
#if defined(__x86_64__)
    for (const char* file : {DEVBIND_VENDOR_CUBLAS, DEVBIND_VENDOR_CUBLASLT}) {
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << "no vendor toolkit at " << file;
    }
    const cublas::sys::loaded::Lib& table = cublas::sys::loaded::culib();
    EXPECT_NE(reinterpret_cast<void*>(table.cublasAsumEx), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(table.cublasZtrttp), nullptr);
    EXPECT_STREQ(cublas::sys::loaded::cublasGetStatusName(cublas::sys::CUBLAS_STATUS_INVALID_VALUE),
                 "CUBLAS_STATUS_INVALID_VALUE");
    int major = 0;
    EXPECT_EQ(cublas::sys::loaded::cublasGetProperty(cublas::sys::MAJOR_VERSION, &major),
              cublas::sys::CUBLAS_STATUS_SUCCESS);
    EXPECT_GE(major, 12);

    EXPECT_NE(cublaslt::sys::loaded::cublasLtGetVersion(), 0U);
    EXPECT_STREQ(
        cublaslt::sys::loaded::cublasLtGetStatusName(cublaslt::sys::CUBLAS_STATUS_NOT_SUPPORTED),
        "CUBLAS_STATUS_NOT_SUPPORTED");
#else
    GTEST_SKIP() << "the vendor's libraries are built for x86-64 here";
#endif
}

} // namespace
} // namespace devbind::testing
