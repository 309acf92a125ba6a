// Loading the random-number library from the loader's own path: with none reachable (the
// machine's own copy refused by the recording loader), every use names "curand" and its 13
// candidates and tries them again; with the vendor's installed, its 27 entry points resolve and
// it reports its version.
#include "devbind/src/curand/result/generator.h"
#include "devbind/src/curand/sys/culib.h"
#include "devbind/src/curand/sys/entry_points.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::curand {
namespace {

using devbind::testing::loader_calls;

bool library_reachable() {
    for (const std::string& name : devbind::testing::expected_candidates({"curand"}))
        if (devbind::testing::open_unrecorded(name.c_str()) != nullptr)
            return true;
    return false;
}

TEST(CurandLoading, WithoutALibraryEveryUseNamesTheCandidatesAndTriesAgain) {
    const std::vector<std::string> candidates = devbind::testing::expected_candidates({"curand"});
    devbind::testing::refuse_names(candidates);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        loader_calls().opened_names.clear();
        const auto caught = rt::testing::catch_panic([] {
            int version = 0;
            (void)sys::loaded::curandGetVersion(&version);
        });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, devbind::testing::no_library_message("curand", candidates));
        EXPECT_EQ(loader_calls().opened_names, candidates);
        EXPECT_EQ(sys::loaded::LIB.get(), nullptr);
    }
}

TEST(CurandLoading, TheVendorsLibraryResolvesAndReportsItsVersion) {
    if (!library_reachable())
        GTEST_SKIP() << "no random-number library is installed";
    int version = 0;
    EXPECT_EQ(sys::loaded::curandGetVersion(&version), sys::CURAND_STATUS_SUCCESS);
    EXPECT_GE(version, 10000);
    EXPECT_NE(sys::loaded::LIB.get(), nullptr);
}

} // namespace
} // namespace devbind::curand
