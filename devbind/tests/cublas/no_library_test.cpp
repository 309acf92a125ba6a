// Neither library can be opened: the loader tries its 13 names, fails naming them all, leaves
// its cell empty and tries all 13 again at the next use. The machine's own copies, which the
// dynamic loader would find by itself, are refused by the recording loader.
#include "devbind/src/cublas/sys/metering.h"
#include "devbind/tests/cublas/library_cases.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"
#include "metering/counters.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind::testing {
namespace {

// Runs both loaders while the recording loader refuses each name they can try, and checks the
// panic, the list of names tried and the metering counters. A test calls this helper before it
// first uses a library, because a load that succeeds fills the cell and later uses no longer
// search. The names of both libraries are refused together, so a use that reached for the wrong
// one would fail too and show up in the recorded names.
void refuse_every_candidate() {
    refuse_names(expected_candidates({"cublas", "cublasLt"}));
}

class NoLibrary : public ::testing::TestWithParam<LibraryCase> {
protected:
    void SetUp() override { refuse_every_candidate(); }
};

TEST_P(NoLibrary, EveryUseNamesEveryCandidateInOrderAndLeavesTheCellEmpty) {
    const LibraryCase& c = GetParam();
    const std::vector<std::string> candidates = expected_candidates({c.base_name});
    const std::string message = no_library_message(c.base_name, candidates);
    for (std::size_t use = 1; use <= 2; ++use) {
        const auto caught = rt::testing::catch_panic(c.use);
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, message);
        // The report is searched, not compared whole, so text around this part does not matter.
        // The message must follow directly on the line with the location.
        EXPECT_NE(caught->report.find("panicked at devbind/src/lib:106:5:\n" + message),
                  std::string::npos)
            << caught->report;
        // The recorder's list grows across uses: after the first use it holds the candidates once,
        // after the second the same sequence twice, 26 names in all.
        std::vector<std::string> tried = candidates;
        if (use == 2) {
            tried.insert(tried.end(), candidates.begin(), candidates.end());
        }
        EXPECT_EQ(loader_calls().opened_names, tried);
        EXPECT_FALSE(c.loaded());
        EXPECT_FALSE(c.other_loaded()) << "the cells are independent";
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, NoLibrary, ::testing::ValuesIn(kLibraryCases), kLibraryName);

TEST(NoCublasLibrary, AFailedFirstCallIsChargedBeforeTheLoad) {
    refuse_every_candidate();
    std::atomic_ref<std::uint64_t> fuel(__devbind_fuel_used);
    std::atomic_ref<std::uint64_t> signature(__devbind_runtime_signature);
    const std::uint64_t fuel_before = fuel.load();
    const std::uint64_t signature_before = signature.load();
    const auto caught = rt::testing::catch_panic([] {
        cublas::sys::cublasHandle_t handle = nullptr;
        (void)cublas::sys::loaded::cublasCreate_v2(&handle);
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message.rfind("Unable to dynamically load the \"cublas\"", 0), 0U);
    // The library was never reached, yet the call has cost its 5 units.
    EXPECT_EQ(fuel.load() - fuel_before, 5U);
    // The constant is folded in by XOR, so XOR with the earlier value leaves the constant alone,
    // whatever the signature held before.
    EXPECT_EQ(signature.load() ^ signature_before,
              cublas::sys::signature_constant("cublasCreate_v2"));
}

TEST(NoCublasLibrary, TheCuBlasLtLayerChargesNothing) {
    refuse_every_candidate();
    const std::uint64_t fuel_before = __devbind_fuel_used;
    const std::uint64_t signature_before = __devbind_runtime_signature;
    const auto caught =
        rt::testing::catch_panic([] { (void)cublaslt::sys::loaded::cublasLtGetVersion(); });
    // The panic proves that the call got as far as the load, so the unchanged counters below are
    // not those of a call that did nothing.
    ASSERT_TRUE(caught);
    EXPECT_EQ(__devbind_fuel_used, fuel_before);
    EXPECT_EQ(__devbind_runtime_signature, signature_before);
}

} // namespace
} // namespace devbind::testing
