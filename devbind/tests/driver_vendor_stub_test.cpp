// Against the vendor's stub driver where the toolkit is installed: the table loads from it, and
// every call fails with the stub's own code.
#include "devbind/src/driver/result.h"
#include "devbind/src/driver/sys/culib.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace devbind::driver {
namespace {

TEST(VendorStubDriver, TheTableLoadsAndInitFailsWithTheStubsCode) {
#if defined(__x86_64__)
    if (!std::filesystem::exists(DEVBIND_VENDOR_STUB))
        GTEST_SKIP() << "no vendor toolkit at " << DEVBIND_VENDOR_STUB;
    (void)sys::loaded::culib();
    auto initialised = result::init();
    ASSERT_TRUE(initialised.is_err());
    EXPECT_EQ(initialised.err()->code(), sys::CUDA_ERROR_STUB_LIBRARY);
    // The stub cannot describe its own code either.
    EXPECT_EQ(
        initialised.err()->describe(),
        R"(DriverError(CUDA_ERROR_STUB_LIBRARY, "<Failure when calling cuGetErrorString()>"))");
#else
    GTEST_SKIP() << "the vendor's stub driver is built for x86-64 only";
#endif
}

} // namespace
} // namespace devbind::driver
