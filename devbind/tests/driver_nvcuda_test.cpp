// Only libnvcuda.so.1 is reachable: it is the 26th and last name tried.
#include "devbind/src/driver/sys/entry_points.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"

#include <gtest/gtest.h>

namespace devbind::driver {
namespace {

// The 25 names before it must each have been tried and have failed, so this covers the whole
// length of the candidate list.
TEST(DriverTable, FoundUnderTheLastNvcudaNameAfterEveryOtherFailed) {
    int version = 0;
    EXPECT_EQ(sys::loaded::cuDriverGetVersion(&version), sys::CUDA_SUCCESS);
    EXPECT_EQ(version, 2) << "the nvcuda fixture answered";
    const testing::LoaderCalls& calls = testing::loader_calls();
    EXPECT_EQ(calls.opened_names, testing::expected_driver_candidates());
    ASSERT_EQ(calls.opened_handles.size(), 26U);
    // Stops one short of the end: handles 0 to 24 must be null, and the last, at index 25, is the
    // one that opened.
    for (std::size_t i = 0; i + 1 < calls.opened_handles.size(); ++i)
        EXPECT_EQ(calls.opened_handles[i], nullptr) << calls.opened_names[i];
    EXPECT_NE(calls.opened_handles.back(), nullptr);
}

} // namespace
} // namespace devbind::driver
