// The cuBLASLt result layer on the stand-in library: the status rule, the heuristic query's own
// failures, the arguments in the library's order, the error's text forms, and no metering.
#include "devbind/src/cublaslt/result/operations.h"
#include "devbind/tests/cublaslt/lt_control.h"
#include "metering/counters.h"

#include <iomanip>
#include <optional>
#include <sstream>

namespace devbind::cublaslt::result {
namespace {

using devbind::testing::LtControl;

// Makes a pointer out of a plain number, so that a test can recognise each argument in the
// recorded call by its value. No object lives at that address, so the result may only go to calls
// that do not read through it.
template <class T>
T* fake(std::uintptr_t address) {
    return reinterpret_cast<T*>(address);
}

// Each test starts from a reset control and ends with a count of live objects, so a test that
// creates something has to destroy it before its body ends, or the teardown fails.
class CublasLtResult : public ::testing::Test {
protected:
    void SetUp() override { lt.set_up(); }
    void TearDown() override { lt.tear_down(); }
    LtControl lt;
};

struct HeuristicCase {
    const char* name;
    std::optional<std::uint32_t> call_status; // injected, or the stand-in's success
    int count;
    std::uint32_t state;
    std::optional<std::uint32_t> error; // none: the record comes back
};

// googletest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const HeuristicCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows separate three sources of failure. "no algorithm" has a successful call and state 0, so
// only the count of 0 can produce NOT_SUPPORTED. The last row has count 1 and state 0, so only the
// call's own status can produce INVALID_VALUE.
const HeuristicCase kHeuristicCases[] = {
    {"one usable algorithm", std::nullopt, 1, 0, std::nullopt},
    {"no algorithm", std::nullopt, 0, 0, CUBLAS_STATUS_NOT_SUPPORTED},
    {"an unusable algorithm", std::nullopt, 1, CUBLAS_STATUS_NOT_SUPPORTED,
     CUBLAS_STATUS_NOT_SUPPORTED},
    {"an algorithm in another failed state", std::nullopt, 1, CUBLAS_STATUS_ARCH_MISMATCH,
     CUBLAS_STATUS_ARCH_MISMATCH},
    {"a failed query whatever the count", CUBLAS_STATUS_INVALID_VALUE, 1, 0,
     CUBLAS_STATUS_INVALID_VALUE},
};

class Heuristic : public CublasLtResult, public ::testing::WithParamInterface<HeuristicCase> {};

TEST_P(Heuristic, AsksForOneAlgorithmAndJudgesTheAnswer) {
    const HeuristicCase& c = GetParam();
    lt.control.set_heuristic(c.count, c.state);
    if (c.call_status) {
        ASSERT_TRUE(lt.control.inject("cublasLtMatmulAlgoGetHeuristic", *c.call_status));
    }
    auto answer = get_matmul_algo_heuristic(
        fake<cublasLtContext>(0xA0), fake<cublasLtMatmulDescOpaque_t>(0xD0),
        fake<cublasLtMatrixLayoutOpaque_t>(0xA1), fake<cublasLtMatrixLayoutOpaque_t>(0xB1),
        fake<cublasLtMatrixLayoutOpaque_t>(0xC1), fake<cublasLtMatrixLayoutOpaque_t>(0xD1),
        fake<cublasLtMatmulPreferenceOpaque_t>(0xE0));
    const auto calls = lt.calls_of("cublasLtMatmulAlgoGetHeuristic");
    ASSERT_EQ(calls.size(), 1U);
    // Only the inputs are compared. The arguments after the eighth are addresses where the library
    // writes its answer, which the test cannot know in advance.
    const std::vector<std::uint64_t> first_eight(calls[0].arguments.begin(),
                                                 calls[0].arguments.begin() + 8);
    EXPECT_EQ(first_eight,
              (std::vector<std::uint64_t>{0xA0, 0xD0, 0xA1, 0xB1, 0xC1, 0xD1, 0xE0, 1}))
        << "the seven arguments in order, then a request for exactly one algorithm";
    if (c.error) {
        // A fatal assertion, because the next line reads through err(), which needs an error to be
        // there.
        ASSERT_TRUE(answer.is_err());
        EXPECT_EQ(answer.err()->status(), *c.error);
    } else {
        ASSERT_TRUE(answer.is_ok());
        EXPECT_EQ(answer.ok()->algo.data[0], 0xA160U) << "the record as the library wrote it";
        EXPECT_EQ(answer.ok()->wavesCount, 1.0F);
        EXPECT_EQ(answer.ok()->state, CUBLAS_STATUS_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, Heuristic, ::testing::ValuesIn(kHeuristicCases),
                         [](const auto& info) {
                             // googletest allows only letters, digits and underscores in a
                             // parameterised test's name, so "no algorithm" becomes
                             // "no_algorithm". Two rows must not map to the same name.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// The wrapper takes alpha and beta side by side, while the library wants beta between B's layout
// and C. So 0xB1, passed fourth here, must be recorded eighth.
TEST_F(CublasLtResult, MatmulHandsBetaOverAfterB) {
    // A real object rather than a fake address; its own address is expected back in the recorded
    // arguments, which shows that the record is passed by pointer and not through a copy.
    const cublasLtMatmulAlgo_t algo{};
    (void)matmul(fake<cublasLtContext>(0x01), fake<cublasLtMatmulDescOpaque_t>(0x02),
                 fake<const void>(0xA1), fake<const void>(0xB1), fake<const void>(0x0A),
                 fake<cublasLtMatrixLayoutOpaque_t>(0x1A), fake<const void>(0x0B),
                 fake<cublasLtMatrixLayoutOpaque_t>(0x1B), fake<const void>(0x0C),
                 fake<cublasLtMatrixLayoutOpaque_t>(0x1C), fake<void>(0x0D),
                 fake<cublasLtMatrixLayoutOpaque_t>(0x1D), &algo, fake<void>(0xF0), 4096,
                 fake<driver::sys::CUstream_st>(0x5E));
    const auto calls = lt.calls_of("cublasLtMatmul");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::uint64_t>{0x01, 0x02, 0xA1, 0x0A, 0x1A, 0x0B, 0x1B, 0xB1, 0x0C,
                                          0x1C, 0x0D, 0x1D, reinterpret_cast<std::uintptr_t>(&algo),
                                          0xF0, 4096, 0x5E}));
}

TEST_F(CublasLtResult, CreatesGiveTheLibrarysObjectAndDestroysTakeIt) {
    auto handle = create_handle();
    auto layout = create_matrix_layout(cublas::sys::CUDA_R_64F, 3, 4, -5);
    auto desc = create_matmul_desc(cublas::sys::CUBLAS_COMPUTE_32F, cublas::sys::CUDA_R_32F);
    auto pref = create_matmul_pref();
    // All four results are checked before any is read, since the destroy calls below dereference
    // ok().
    ASSERT_TRUE(handle.is_ok() && layout.is_ok() && desc.is_ok() && pref.is_ok());
    EXPECT_EQ(lt.control.live(), 4U);
    // After the slot for the new layout: type, rows, columns, leading dimension.
    const std::vector<std::uint64_t> layout_arguments =
        lt.calls_of("cublasLtMatrixLayoutCreate").at(0).arguments;
    // The leading dimension is signed and is passed on unchecked: -5 is recorded as its 64-bit
    // two's complement, 18446744073709551611. The 1 in front is the value of CUDA_R_64F.
    EXPECT_EQ(std::vector<std::uint64_t>(layout_arguments.begin() + 1, layout_arguments.end()),
              (std::vector<std::uint64_t>{1, 3, 4, static_cast<std::uint64_t>(-5)}));
    // Argument 0 is the slot for the new descriptor, so the compute type is at index 1 (68) and
    // the scale type at index 2 (0). Swapping the two would show here.
    EXPECT_EQ(lt.calls_of("cublasLtMatmulDescCreate").at(0).arguments.at(1), 68U);
    EXPECT_EQ(lt.calls_of("cublasLtMatmulDescCreate").at(0).arguments.at(2), 0U);
    EXPECT_TRUE(destroy_matmul_pref(*pref.ok()).is_ok());
    EXPECT_TRUE(destroy_matmul_desc(*desc.ok()).is_ok());
    EXPECT_TRUE(destroy_matrix_layout(*layout.ok()).is_ok());
    EXPECT_TRUE(destroy_handle(*handle.ok()).is_ok());
}

TEST_F(CublasLtResult, AFailureIsTheStatusAndNothingMore) {
    ASSERT_TRUE(lt.control.inject("cublasLtCreate", CUBLAS_STATUS_ALLOC_FAILED));
    auto handle = create_handle();
    ASSERT_TRUE(handle.is_err());
    EXPECT_EQ(handle.err()->status(), CUBLAS_STATUS_ALLOC_FAILED);
    // A failed create leaves no object behind, so the caller has nothing to destroy.
    EXPECT_EQ(lt.control.live(), 0U);

    auto destroyed = destroy_matrix_layout(fake<cublasLtMatrixLayoutOpaque_t>(0x1A));
    ASSERT_TRUE(destroyed.is_err());
    EXPECT_EQ(destroyed.err()->describe(), "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)");
    // One failed create plus one refused destroy make two calls. A third would mean that the
    // wrapper retried or cleaned up by itself.
    EXPECT_EQ(lt.control.trace().size(), 2U);
}

TEST_F(CublasLtResult, NothingIsMetered) {
    // Both counters are read first and compared for equality afterwards, so the test does not
    // depend on what earlier tests left in them.
    const std::uint64_t fuel = __devbind_fuel_used;
    const std::uint64_t signature = __devbind_runtime_signature;
    auto handle = create_handle();
    ASSERT_TRUE(handle.is_ok());
    ASSERT_TRUE(destroy_handle(*handle.ok()).is_ok());
    EXPECT_EQ(__devbind_fuel_used, fuel);
    EXPECT_EQ(__devbind_runtime_signature, signature);
}

TEST(CublasLtErrorText, DisplayIsTheDebugTextWhole) {
    const CublasError error(CUBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(error.describe(), "CublasError(CUBLAS_STATUS_INVALID_VALUE)");
    std::ostringstream display;
    // Neither the error nor the bar after it is padded, so the width of 60 is not applied to the
    // text and is not left over for the next output either.
    display << std::setw(60) << std::left << std::setfill('-') << error << '|';
    EXPECT_EQ(display.str(), "CublasError(CUBLAS_STATUS_INVALID_VALUE)|");
    EXPECT_EQ(CublasError(CUBLAS_STATUS_NOT_SUPPORTED).describe(),
              "CublasError(CUBLAS_STATUS_NOT_SUPPORTED)");
}

} // namespace
} // namespace devbind::cublaslt::result
