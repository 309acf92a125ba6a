// The matrix-product descriptors: the attributes each setter writes, in order and with their
// widths, the stop at the first failed write, and the releases.
#include "devbind/src/cublaslt/safe/descriptors.h"
#include "devbind/tests/cublaslt/safe_fixture.h"

namespace devbind::cublaslt::safe {
namespace {

using Write = devbind::testing::LtControl::Write;
using Writes = std::vector<Write>;

class DescriptorsTest : public LtSafeTest {};

constexpr const char* kDescSetter = "cublasLtMatmulDescSetAttribute";
constexpr const char* kLayoutSetter = "cublasLtMatrixLayoutSetAttribute";

TEST_F(DescriptorsTest, ALayoutIsMadeWithItsArgumentsInOrderAndGetsItsBatch) {
    MatrixLayout layout = MatrixLayout::new_(cublas::sys::CUDA_R_64F, 3, 4, -5).unwrap();
    const auto made = lt.calls_of("cublasLtMatrixLayoutCreate").at(0).arguments;
    // The first argument is the place where the library writes the new object, an address that
    // differs from run to run, so the comparison starts at the second. CUDA_R_64F is recorded as
    // 1.
    EXPECT_EQ(std::vector<std::uint64_t>(made.begin() + 1, made.end()),
              (std::vector<std::uint64_t>{1, 3, 4, static_cast<std::uint64_t>(-5)}));
    ASSERT_TRUE(layout.set_batch(-7, -9).is_ok());
    // A write is the attribute, its value and its width in bytes. The batch count is a 32-bit
    // value, so -7 must arrive as 2^32 - 7 in 4 bytes, while the stride keeps all 64 bits.
    EXPECT_EQ(lt.writes(kLayoutSetter), (Writes{{5, static_cast<std::uint32_t>(-7), 4},
                                                {6, static_cast<std::uint64_t>(-9), 8}}));
}

TEST_F(DescriptorsTest, AFailedBatchCountLeavesTheStrideUnwritten) {
    MatrixLayout layout = MatrixLayout::new_(cublas::sys::CUDA_R_32F, 2, 2, 2).unwrap();
    ASSERT_TRUE(lt.control.inject(kLayoutSetter, CUBLAS_STATUS_INVALID_VALUE));
    auto set = layout.set_batch(3, 4);
    ASSERT_TRUE(set.is_err());
    EXPECT_EQ(set.err()->status(), CUBLAS_STATUS_INVALID_VALUE);
    // The one call is the batch count that failed; a second would be the stride.
    EXPECT_EQ(lt.calls_of(kLayoutSetter).size(), 1U);
}

TEST_F(DescriptorsTest, TransposeWritesTheOperandsAttribute) {
    MatmulDesc desc =
        MatmulDesc::new_(cublas::sys::CUBLAS_COMPUTE_32F, cublas::sys::CUDA_R_32F).unwrap();
    const auto made = lt.calls_of("cublasLtMatmulDescCreate").at(0).arguments;
    // After the output address come the compute type, 68 for CUBLAS_COMPUTE_32F, and then the
    // scale type, 0 for CUDA_R_32F.
    EXPECT_EQ(std::vector<std::uint64_t>(made.begin() + 1, made.end()),
              (std::vector<std::uint64_t>{68, 0}));
    // A goes to attribute 3 and B to attribute 4. The second call passes 0 to show that switching
    // a transpose off is written too, not skipped as a default.
    ASSERT_TRUE(desc.set_transpose(1, Matrix::A).is_ok());
    ASSERT_TRUE(desc.set_transpose(0, Matrix::B).is_ok());
    EXPECT_EQ(lt.writes(kDescSetter), (Writes{{3, 1, 4}, {4, 0, 4}}));
}

struct EpilogueCase {
    const char* name;
    std::optional<Activation> activation;
    // Chooses between the address of kBias and a null pointer; null means no bias.
    bool bias;
    // Counts only together with a bias. An empty value leaves the stride attribute unwritten.
    std::optional<std::int64_t> stride;
    Writes writes;
};

void PrintTo(const EpilogueCase& c, std::ostream* out) {
    *out << c.name;
}

// Stands for a device address. The setter writes the value itself as the attribute, not the
// address of this constant.
constexpr driver::sys::CUdeviceptr kBias = 0xB1A5;

// Attribute 8 is the bias pointer, 10 its stride and 7 the epilogue code. The code is 1 for none,
// 2 for relu and 32 for gelu; a bias alone is 4 and is added to an activation, so relu gives 2 + 4
// = 6 and gelu 32 + 4 = 36. The code is written in each case, even when there is no epilogue, and
// comes last.
const EpilogueCase kEpilogueCases[] = {
    {"none", std::nullopt, false, std::nullopt, {{7, 1, 4}}},
    {"relu", Activation::Relu, false, std::nullopt, {{7, 2, 4}}},
    {"gelu", Activation::Gelu, false, std::nullopt, {{7, 32, 4}}},
    {"bias", std::nullopt, true, std::nullopt, {{8, kBias, 8}, {7, 4, 4}}},
    {"relu with bias", Activation::Relu, true, std::nullopt, {{8, kBias, 8}, {7, 6, 4}}},
    {"gelu with bias", Activation::Gelu, true, std::nullopt, {{8, kBias, 8}, {7, 36, 4}}},
    {"bias and stride",
     std::nullopt,
     true,
     -64,
     {{8, kBias, 8}, {10, static_cast<std::uint64_t>(-64), 8}, {7, 4, 4}}},
    {"stride without bias is ignored", Activation::Relu, false, 64, {{7, 2, 4}}},
};

class Epilogue : public DescriptorsTest, public ::testing::WithParamInterface<EpilogueCase> {};

TEST_P(Epilogue, WritesTheBiasThenTheCode) {
    const EpilogueCase& c = GetParam();
    MatmulDesc desc =
        MatmulDesc::new_(cublas::sys::CUBLAS_COMPUTE_32F, cublas::sys::CUDA_R_32F).unwrap();
    ASSERT_TRUE(desc.set_epilogue(c.activation, c.bias ? &kBias : nullptr, c.stride).is_ok());
    EXPECT_EQ(lt.writes(kDescSetter), c.writes);
}

INSTANTIATE_TEST_SUITE_P(Epilogues, Epilogue, ::testing::ValuesIn(kEpilogueCases),
                         driver::safe::test::kRowName);

TEST_F(DescriptorsTest, AFailedBiasWriteWritesNothingElse) {
    MatmulDesc desc =
        MatmulDesc::new_(cublas::sys::CUBLAS_COMPUTE_32F, cublas::sys::CUDA_R_32F).unwrap();
    // The bias is the first write, so it is the one that takes the injected status. The stride of
    // 8 and the code 36 must then not be sent.
    ASSERT_TRUE(lt.control.inject(kDescSetter, CUBLAS_STATUS_NOT_SUPPORTED));
    auto set = desc.set_epilogue(Activation::Gelu, &kBias, 8);
    ASSERT_TRUE(set.is_err());
    EXPECT_EQ(set.err()->status(), CUBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(lt.calls_of(kDescSetter).size(), 1U);
}

TEST_F(DescriptorsTest, APreferenceGetsItsWorkspaceSize) {
    MatmulPref pref = MatmulPref::new_().unwrap();
    ASSERT_TRUE(pref.set_workspace_size(33'554'432).is_ok());
    // The size, 32 * 1024 * 1024 bytes, is written with 8 bytes.
    EXPECT_EQ(lt.writes("cublasLtMatmulPreferenceSetAttribute"), (Writes{{1, 33'554'432, 8}}));
}

TEST_F(DescriptorsTest, EachReleaseDestroysItsObjectOnce) {
    {
        MatrixLayout layout = MatrixLayout::new_(cublas::sys::CUDA_R_32F, 1, 1, 1).unwrap();
        MatmulDesc desc =
            MatmulDesc::new_(cublas::sys::CUBLAS_COMPUTE_32F, cublas::sys::CUDA_R_32F).unwrap();
        MatmulPref pref = MatmulPref::new_().unwrap();
        // The move hands over ownership, so four wrappers hold three library objects. If the
        // source kept its pointer, the layout would be destroyed twice at the end of the block.
        MatrixLayout moved = std::move(layout);
        EXPECT_EQ(lt.control.live(), 3U);
    }
    EXPECT_EQ(lt.calls_of("cublasLtMatrixLayoutDestroy").size(), 1U);
    EXPECT_EQ(lt.calls_of("cublasLtMatmulDescDestroy").size(), 1U);
    EXPECT_EQ(lt.calls_of("cublasLtMatmulPreferenceDestroy").size(), 1U);
}

struct ReleaseCase {
    const char* name;
    const char* destroy;
    // A plain function pointer, which lambdas without captures convert to. The object is made and
    // released inside it, so the failing destroy happens before it returns.
    void (*make_and_release)();
    const char* message;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) {
    *out << c.name;
}

const ReleaseCase kReleaseCases[] = {
    {"matrix layout", "cublasLtMatrixLayoutDestroy",
     [] { MatrixLayout made = MatrixLayout::new_(cublas::sys::CUDA_R_32F, 1, 1, 1).unwrap(); },
     "Unable to destroy matrix layout: CublasError(CUBLAS_STATUS_NOT_INITIALIZED)"},
    {"matmul desc", "cublasLtMatmulDescDestroy",
     [] {
         MatmulDesc made =
             MatmulDesc::new_(cublas::sys::CUBLAS_COMPUTE_32F, cublas::sys::CUDA_R_32F).unwrap();
     },
     "Unable to destroy matmul desc: CublasError(CUBLAS_STATUS_NOT_INITIALIZED)"},
    {"matmul pref", "cublasLtMatmulPreferenceDestroy",
     [] { MatmulPref made = MatmulPref::new_().unwrap(); },
     "Unable to destroy matmul pref: CublasError(CUBLAS_STATUS_NOT_INITIALIZED)"},
};

class FailedRelease : public DescriptorsTest, public ::testing::WithParamInterface<ReleaseCase> {};

// In a child, as the stand-in keeps the object it could not destroy.
TEST_P(FailedRelease, UnwindsToTheCallerWithTheMessageAndTheError) {
    const ReleaseCase& c = GetParam();
    const auto outcome = devbind::testing::run_in_child([&] {
        ASSERT_TRUE(lt.control.inject(c.destroy, CUBLAS_STATUS_NOT_INITIALIZED));
        c.make_and_release();
    });
    // The exception leaves a destructor, which C++ allows only if the destructor is declared
    // noexcept(false); otherwise the child would be terminated and end with another outcome.
    EXPECT_TRUE(outcome.exited && outcome.status == devbind::testing::kEscapedException)
        << "the failure unwinds out of the release";
    // The colon and line break before the message and the line break after it make sure that it
    // stands on a line of its own, with nothing added.
    EXPECT_NE(outcome.err.find(std::string(":\n") + c.message + "\n"), std::string::npos)
        << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FailedRelease, ::testing::ValuesIn(kReleaseCases),
                         driver::safe::test::kRowName);

} // namespace
} // namespace devbind::cublaslt::safe
