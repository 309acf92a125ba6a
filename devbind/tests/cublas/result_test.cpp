// The cuBLAS result layer on the stand-in library: the status rule, the charges of each
// operation, the arguments in the library's order and the error's text forms.
#include "devbind/src/cublas/result/operations.h"
#include "devbind/src/cublas/sys/metering.h"
#include "devbind/src/cublaslt/result/cublas_error.h"
#include "devbind/tests/cublas/blas_control.h"

#include <functional>
#include <iomanip>
#include <sstream>

namespace devbind::testing {
namespace {

using namespace cublas::sys;
namespace result = cublas::result;

class CublasResult : public BlasControlTest {};

// Turns a number into a pointer that can be recognised in the trace. It points at no object, so it
// may only go where the address is passed on or recorded, not read through.
template <class T>
T* fake(std::uintptr_t address) {
    return reinterpret_cast<T*>(address);
}

TEST_F(CublasResult, CreateGivesTheHandleTheLibraryWroteAndDestroyTakesIt) {
    auto handle = result::create_handle();
    ASSERT_TRUE(handle.is_ok());
    EXPECT_EQ(blas.live(), 1U);
    EXPECT_EQ(blas.trace().back().arguments.size(), 1U);
    ASSERT_TRUE(result::destroy_handle(*handle.ok()).is_ok());
    EXPECT_EQ(blas.live(), 0U);
    // The wrapper keeps no ownership, so the handle variable still holds the old pointer after the
    // destroy. Using it again reaches the library, which answers with an error.
    auto again = result::destroy_handle(*handle.ok());
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.err()->status(), CUBLAS_STATUS_NOT_INITIALIZED);
}

TEST_F(CublasResult, AFailedCreateIsItsStatusInACublasError) {
    // The injected status is waiting before the call is made, so the wrapper gets it from the
    // library and must turn it into an error instead of handing out a handle.
    ASSERT_TRUE(blas.inject("cublasCreate_v2", CUBLAS_STATUS_ALLOC_FAILED));
    auto handle = result::create_handle();
    ASSERT_TRUE(handle.is_err());
    EXPECT_EQ(handle.err()->status(), CUBLAS_STATUS_ALLOC_FAILED);
    std::ostringstream display;
    display << *handle.err();
    EXPECT_EQ(display.str(), "CublasError(CUBLAS_STATUS_ALLOC_FAILED)");
}

TEST_F(CublasResult, ARejectedProductIsChargedByItsSizes) {
    ASSERT_TRUE(blas.inject("cublasSgemm_v2", CUBLAS_STATUS_INVALID_VALUE));
    const Charges before = Charges::now();
    auto product = result::sgemm(nullptr, CUBLAS_OP_N, CUBLAS_OP_N, 2, 3, 4, nullptr, nullptr, 2,
                                 nullptr, 4, nullptr, nullptr, 2);
    ASSERT_TRUE(product.is_err());
    EXPECT_EQ(product.err()->describe(), "CublasError(CUBLAS_STATUS_INVALID_VALUE)");
    // The charge for sizes 2, 3 and 4 is 120, taken although the library rejected the product. The
    // double form below has the same sizes and costs a flat 5.
    EXPECT_EQ(Charges::now().since(before).fuel, 120U);

    const Charges before_double = Charges::now();
    // Nothing is injected for this entry point; the call with null arguments is an error by
    // itself.
    EXPECT_TRUE(result::dgemm(nullptr, CUBLAS_OP_N, CUBLAS_OP_N, 2, 3, 4, nullptr, nullptr, 2,
                              nullptr, 4, nullptr, nullptr, 2)
                    .is_err());
    EXPECT_EQ(Charges::now().since(before_double).fuel, 5U);
}

TEST_F(CublasResult, TenStreamChangesChargeFiftyAndFoldOneConstantAnEvenNumberOfTimes) {
    auto handle = result::create_handle();
    ASSERT_TRUE(handle.is_ok());
    const Charges before = Charges::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(result::set_stream(*handle.ok(), fake<driver::sys::CUstream_st>(0x5E)).is_ok());
    }
    const Charges charged = Charges::now().since(before);
    EXPECT_EQ(charged.fuel, 50U);
    // Each call folds in the same constant by XOR, so ten calls cancel in pairs and leave 0. An
    // odd number of calls would leave the constant itself.
    EXPECT_EQ(charged.signature, 0U);
    ASSERT_TRUE(result::destroy_handle(*handle.ok()).is_ok());
}

TEST_F(CublasResult, SgemmComputesOnTheStandIn) {
    auto handle = result::create_handle();
    ASSERT_TRUE(handle.is_ok());
    // Column-major: A = [1 2; 3 4], B = [5 6; 7 8]; C = A B = [19 22; 43 50].
    const float a[] = {1, 3, 2, 4};
    const float b[] = {5, 7, 6, 8};
    // The result starts at -1 so that an element the product did not write, or a beta that was not
    // taken as 0, shows in the comparison.
    float c[] = {-1, -1, -1, -1};
    // The scalars are passed by address, so they need to be variables that outlive the call.
    const float one = 1;
    const float zero = 0;
    ASSERT_TRUE(result::sgemm(*handle.ok(), CUBLAS_OP_N, CUBLAS_OP_N, 2, 2, 2, &one, a, 2, b, 2,
                              &zero, c, 2)
                    .is_ok());
    // Read by columns: 1*5 + 2*7 = 19, 3*5 + 4*7 = 43, 1*6 + 2*8 = 22, 3*6 + 4*8 = 50. A row-major
    // reading would give other numbers.
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{19, 43, 22, 50}));
    ASSERT_TRUE(result::destroy_handle(*handle.ok()).is_ok());
}

// Each operation against the stand-in's record of its one call: the entry point and every
// argument in the entry point's order.
struct OperationCase {
    const char* name;
    const char* entry_point;
    // Makes the one call with fixed arguments. The returned status is dropped, as only the record
    // of the call counts here.
    std::function<void()> call;
    // Every argument is widened to 64 bits: pointers as their address, enumerators as their value,
    // negative numbers sign-extended. A stride of -8 is therefore 2^64 - 8, and a stride of 2^40
    // would come out as 0 if it were cut to 32 bits on the way.
    std::vector<std::uint64_t> arguments;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const OperationCase& c, std::ostream* out) {
    *out << c.name;
}

// The addresses are small numbers chosen to be told apart in a failed comparison. The float and
// double constants share them, so the two forms of an operation expect the same list.
const auto kH = fake<cublasContext>(0xA0);
const auto kS = fake<driver::sys::CUstream_st>(0x5E);
const auto kAlpha = fake<const float>(0xA1);
const auto kBeta = fake<const float>(0xB1);
const auto kA = fake<const float>(0xA2);
const auto kB = fake<const float>(0xB2);
const auto kC = fake<float>(0xC2);
const auto kDAlpha = fake<const double>(0xA1);
const auto kDBeta = fake<const double>(0xB1);
const auto kDA = fake<const double>(0xA2);
const auto kDB = fake<const double>(0xB2);
const auto kDC = fake<double>(0xC2);
const auto kV = fake<const void>(0xA2);

const std::vector<OperationCase>& operation_cases() {
    // Sizes, leading dimensions and increments within a row differ from each other, so two that
    // are swapped change the record. In sgemv they are 3, 4, 5, 6 and 7. CUBLAS_OP_T is recorded
    // as 1 and CUBLAS_OP_C as 2; in the typed products CUDA_R_32F, CUDA_R_64F and CUDA_R_16F are
    // 0, 1 and 2, and the default algorithm is -1.
    static const std::vector<OperationCase> cases = {
        {"destroy_handle", "cublasDestroy_v2", [] { (void)result::destroy_handle(kH); }, {0xA0}},
        {"set_stream",
         "cublasSetStream_v2",
         [] { (void)result::set_stream(kH, kS); },
         {0xA0, 0x5E}},
        {"sgemv",
         "cublasSgemv_v2",
         [] { (void)result::sgemv(kH, CUBLAS_OP_T, 3, 4, kAlpha, kA, 5, kB, 6, kBeta, kC, 7); },
         {0xA0, 1, 3, 4, 0xA1, 0xA2, 5, 0xB2, 6, 0xB1, 0xC2, 7}},
        {"dgemv",
         "cublasDgemv_v2",
         [] {
             (void)result::dgemv(kH, CUBLAS_OP_T, 3, 4, kDAlpha, kDA, 5, kDB, 6, kDBeta, kDC, 7);
         },
         {0xA0, 1, 3, 4, 0xA1, 0xA2, 5, 0xB2, 6, 0xB1, 0xC2, 7}},
        {"sgemm",
         "cublasSgemm_v2",
         [] {
             (void)result::sgemm(kH, CUBLAS_OP_T, CUBLAS_OP_C, 2, 3, 4, kAlpha, kA, 5, kB, 6, kBeta,
                                 kC, 7);
         },
         {0xA0, 1, 2, 2, 3, 4, 0xA1, 0xA2, 5, 0xB2, 6, 0xB1, 0xC2, 7}},
        {"dgemm",
         "cublasDgemm_v2",
         [] {
             (void)result::dgemm(kH, CUBLAS_OP_T, CUBLAS_OP_C, 2, 3, 4, kDAlpha, kDA, 5, kDB, 6,
                                 kDBeta, kDC, 7);
         },
         {0xA0, 1, 2, 2, 3, 4, 0xA1, 0xA2, 5, 0xB2, 6, 0xB1, 0xC2, 7}},
        {"sgemm_strided_batched",
         "cublasSgemmStridedBatched",
         [] {
             (void)result::sgemm_strided_batched(kH, CUBLAS_OP_T, CUBLAS_OP_C, 2, 3, 4, kAlpha, kA,
                                                 5, 1LL << 40, kB, 6, -8, kBeta, kC, 7, 9, 10);
         },
         {0xA0, 1, 2, 2, 3, 4, 0xA1, 0xA2, 5, 1ULL << 40, 0xB2, 6, static_cast<std::uint64_t>(-8),
          0xB1, 0xC2, 7, 9, 10}},
        {"dgemm_strided_batched",
         "cublasDgemmStridedBatched",
         [] {
             (void)result::dgemm_strided_batched(kH, CUBLAS_OP_T, CUBLAS_OP_C, 2, 3, 4, kDAlpha,
                                                 kDA, 5, 1LL << 40, kDB, 6, -8, kDBeta, kDC, 7, 9,
                                                 10);
         },
         {0xA0, 1, 2, 2, 3, 4, 0xA1, 0xA2, 5, 1ULL << 40, 0xB2, 6, static_cast<std::uint64_t>(-8),
          0xB1, 0xC2, 7, 9, 10}},
        {"gemm_ex",
         "cublasGemmEx",
         [] {
             (void)result::gemm_ex(kH, CUBLAS_OP_T, CUBLAS_OP_C, 2, 3, 4, kV, kV, CUDA_R_16F, 5, kV,
                                   CUDA_R_64F, 6, kV, fake<void>(0xC2), CUDA_R_32F, 7,
                                   CUBLAS_COMPUTE_64F, CUBLAS_GEMM_DEFAULT);
         },
         {0xA0, 1, 2, 2, 3, 4, 0xA2, 0xA2, 2, 5, 0xA2, 1, 6, 0xA2, 0xC2, 0, 7, 70,
          static_cast<std::uint64_t>(-1)}},
        {"gemm_strided_batched_ex",
         "cublasGemmStridedBatchedEx",
         [] {
             (void)result::gemm_strided_batched_ex(kH, CUBLAS_OP_T, CUBLAS_OP_C, 2, 3, 4, kV, kV,
                                                   CUDA_R_16F, 5, 11, kV, CUDA_R_64F, 6, 12, kV,
                                                   fake<void>(0xC2), CUDA_R_32F, 7, 13, 14,
                                                   CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT);
         },
         {0xA0,
          1,
          2,
          2,
          3,
          4,
          0xA2,
          0xA2,
          2,
          5,
          11,
          0xA2,
          1,
          6,
          12,
          0xA2,
          0xC2,
          0,
          7,
          13,
          14,
          68,
          static_cast<std::uint64_t>(-1)}},
    };
    return cases;
}

// The fixture is already a GoogleTest test class, so only the parameter interface is added.
// TestWithParam would bring in a second test base.
class CublasOperation : public BlasControlTest,
                        public ::testing::WithParamInterface<OperationCase> {};

TEST_P(CublasOperation, CallsItsEntryPointOnceWithTheArgumentsInItsOrder) {
    const OperationCase& c = GetParam();
    c.call();
    const std::vector<standin_blas::TracedCall> trace = blas.trace();
    // Asserted, not just expected, because the next lines index the first element. It also rules
    // out a second call hidden behind the right one.
    ASSERT_EQ(trace.size(), 1U);
    EXPECT_EQ(trace[0].entry_point, c.entry_point);
    EXPECT_EQ(trace[0].arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(Operations, CublasOperation, ::testing::ValuesIn(operation_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CublasErrorText, TheAlternateFormPutsTheStatusOnALineOfItsOwn) {
    const result::CublasError error(CUBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(error.describe(/*alternate=*/true),
              "CublasError(\n    CUBLAS_STATUS_NOT_INITIALIZED,\n)");
    EXPECT_EQ(error.describe(), "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)");
    // The cuBLASLt layer has an error type of its own over its own status type, so its text is
    // checked separately.
    const cublaslt::result::CublasError lt_error(cublaslt::sys::CUBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(lt_error.describe(true), "CublasError(\n    CUBLAS_STATUS_INVALID_VALUE,\n)");
    std::ostringstream display;
    display << error;
    EXPECT_EQ(display.str(), "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)")
        << "display stays on one line";
}

TEST(CublasErrorText, NamesTheStatusWhateverTheWidthAskedFor) {
    struct Case {
        // A plain number instead of the enumeration, so that the table can also hold values
        // without an enumerator.
        std::uint32_t status;
        const char* text;
    };
    const Case cases[] = {
        {1, "CublasError(CUBLAS_STATUS_NOT_INITIALIZED)"},
        {3, "CublasError(CUBLAS_STATUS_ALLOC_FAILED)"},
        {7, "CublasError(CUBLAS_STATUS_INVALID_VALUE)"},
        {8, "CublasError(CUBLAS_STATUS_ARCH_MISMATCH)"},
        {11, "CublasError(CUBLAS_STATUS_MAPPING_ERROR)"},
        {13, "CublasError(CUBLAS_STATUS_EXECUTION_FAILED)"},
        {14, "CublasError(CUBLAS_STATUS_INTERNAL_ERROR)"},
        {15, "CublasError(CUBLAS_STATUS_NOT_SUPPORTED)"},
        {16, "CublasError(CUBLAS_STATUS_LICENSE_ERROR)"},
        // Outside the enumeration: the number.
        {2, "CublasError(2)"},
        {4242, "CublasError(4242)"},
    };
    for (const Case& c : cases) {
        const result::CublasError error(static_cast<cublasStatus_t>(c.status));
        EXPECT_EQ(error.describe(), c.text);
        std::ostringstream display;
        // The width stays set until an insertion resets it. If the error were padded, asterisks
        // would surround its text; if it ignored the width without clearing it, the bar would be
        // padded with 59 of them. Only the bare text followed by the bar passes both ways.
        display << std::setw(60) << std::setfill('*') << error << '|';
        EXPECT_EQ(display.str(), std::string(c.text) + "|");
    }
    // Zero is success and no error, so its name is asked for directly and not through a
    // CublasError.
    EXPECT_EQ(cublas::result::status_name(0), "CUBLAS_STATUS_SUCCESS");
}

} // namespace
} // namespace devbind::testing
