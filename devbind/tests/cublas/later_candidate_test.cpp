// Only the tenth candidate of each library exists ("lib<base>.so.12"), and one of its entry
// points is exported without an address. The first-load cases need a process of their own,
// which ctest gives every case.
#include "devbind/tests/cublas/library_cases.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/first_load.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::testing {
namespace {

// The machine's own copies, which the dynamic loader may find under the first names by itself.
class LaterCandidate : public ::testing::TestWithParam<LibraryCase> {
protected:
    void SetUp() override { refuse_names({"libcublas.so", "libcublasLt.so"}); }
};

TEST_P(LaterCandidate, IsOpenedAndTheEarlierFailuresLeaveNoTrace) {
    const LibraryCase& c = GetParam();
    if (c.loaded() || c.other_loaded())
        GTEST_SKIP() << kFirstLoadNeedsItsOwnProcess;
    c.use();
    const std::vector<std::string> candidates = expected_candidates({c.base_name});
    EXPECT_EQ(loader_calls().opened_names,
              std::vector<std::string>(candidates.begin(), candidates.begin() + 10));
    EXPECT_TRUE(loader_calls().closed_handles.empty());
    EXPECT_TRUE(c.loaded());
    EXPECT_FALSE(c.other_loaded());
}

INSTANTIATE_TEST_SUITE_P(Libraries, LaterCandidate, ::testing::ValuesIn(kLibraryCases),
                         kLibraryName);

TEST(NoAddress, AnEntryPointWithoutAddressIsAnAbsentSlotThatNamesItselfWhenCalled) {
    refuse_names({"libcublas.so", "libcublasLt.so"});
    struct Case {
        const char* expected;
        void (*call)();
    };
    const Case cases[] = {
        {"Called a cuBLAS entry point that has no address: cublasXerbla",
         [] { cublas::sys::loaded::cublasXerbla("routine", 1); }},
        {"Called a cuBLASLt entry point that has no address: cublasLtLoggerForceDisable",
         [] { (void)cublaslt::sys::loaded::cublasLtLoggerForceDisable(); }},
    };
    for (const Case& c : cases) {
        const auto caught = rt::testing::catch_panic(c.call);
        ASSERT_TRUE(caught) << c.expected;
        EXPECT_EQ(caught->message, c.expected);
    }
    // The rest of each table is there.
    EXPECT_STREQ(cublas::sys::loaded::cublasGetStatusName(cublas::sys::CUBLAS_STATUS_INVALID_VALUE),
                 "CUBLAS_STATUS_INVALID_VALUE");
    EXPECT_STREQ(
        cublaslt::sys::loaded::cublasLtGetStatusName(cublaslt::sys::CUBLAS_STATUS_NOT_SUPPORTED),
        "CUBLAS_STATUS_NOT_SUPPORTED");
}

} // namespace
} // namespace devbind::testing
