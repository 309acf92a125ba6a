// No runtime library is reachable: every use fails with the loader's message naming "cudart"
// and its 13 candidates, and each use tries them all again. A runtime the machine has installed,
// which the dynamic loader would find by itself, is refused by the recording loader.
#include "devbind/src/runtime/result.h"
#include "devbind/src/runtime/sys/culib.h"
#include "devbind/src/runtime/sys/entry_points.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::runtime {
namespace {

using devbind::testing::loader_calls;

std::vector<std::string> runtime_candidates() {
    return devbind::testing::expected_candidates({"cudart"});
}

class RuntimeLoading : public ::testing::Test {
protected:
    void SetUp() override { devbind::testing::refuse_names(runtime_candidates()); }
};

std::string no_runtime_message() {
    return devbind::testing::no_library_message("cudart", runtime_candidates());
}

TEST_F(RuntimeLoading, EveryUseWithoutALibraryNamesTheCandidatesAndTriesAgain) {
    const std::vector<std::string> candidates = runtime_candidates();
    ASSERT_EQ(candidates[9], "libcudart.so.12");
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        loader_calls().opened_names.clear();
        const auto caught = rt::testing::catch_panic([] { (void)sys::loaded::culib(); });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, no_runtime_message());
        EXPECT_EQ(loader_calls().opened_names, candidates);
        EXPECT_EQ(sys::loaded::LIB.get(), nullptr);
    }
}

TEST_F(RuntimeLoading, EntryPointsAndErrorTextsLoadFirst) {
    const auto through_entry = rt::testing::catch_panic([] {
        int version = 0;
        (void)sys::loaded::cudaRuntimeGetVersion(&version);
    });
    ASSERT_TRUE(through_entry);
    EXPECT_EQ(through_entry->message, no_runtime_message());
    const auto through_text = rt::testing::catch_panic(
        [] { (void)result::RuntimeError(sys::cudaErrorInvalidValue).describe(); });
    ASSERT_TRUE(through_text);
    EXPECT_EQ(through_text->message, no_runtime_message());
}

} // namespace
} // namespace devbind::runtime
