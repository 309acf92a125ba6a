// Of the 13 names only libcudart.so.12 is present: the nine names before it are tried and
// skipped, the table comes from it, and the three after it are never tried.
#include "devbind/src/runtime/sys/culib.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"

#include <gtest/gtest.h>

namespace devbind::runtime {
namespace {

using devbind::testing::loader_calls;

TEST(RuntimeLoading, TheFirstCandidateThatOpensFillsTheTable) {
    // The machine's own runtime, which the dynamic loader may find under the first name.
    devbind::testing::refuse_names({"libcudart.so"});
    const sys::loaded::Lib& table = sys::loaded::culib();
    const std::vector<std::string> all = devbind::testing::expected_candidates({"cudart"});
    EXPECT_EQ(loader_calls().opened_names, std::vector<std::string>(all.begin(), all.begin() + 10));
    EXPECT_NE(loader_calls().opened_handles.back(), nullptr);
    EXPECT_EQ(&sys::loaded::culib(), &table);
    EXPECT_EQ(loader_calls().opened_names.size(), 10U);
    EXPECT_TRUE(loader_calls().closed_handles.empty());
}

} // namespace
} // namespace devbind::runtime
