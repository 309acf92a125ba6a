// The project's own 12.6 declarations of the cuBLAS, cuBLASLt, random-number and run-time
// compiler libraries, checked against the vendor's headers where the toolkit is installed:
// enumerator values, record sizes, alignments and field offsets, and the parameter lists of
// every entry point of the four tables. The headers are of a later version; what it changed
// after 12.6 is listed here, and the 12.6 form stays.
#include <gtest/gtest.h>

#if defined(DEVBIND_HAVE_VENDOR_HEADERS)

#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include "devbind/src/cublas/sys/types.h"
#include "devbind/src/cublaslt/sys/types.h"
#include "devbind/src/curand/sys/types.h"
#include "devbind/src/nvrtc/sys/types.h"

#include <cstddef>
#include <cublasLt.h>
#include <cublas_v2.h>
#include <curand.h>
#include <nvrtc.h>
#include <set>
#include <string>
#include <type_traits>

// Entry points that the later headers no longer declare.
struct NotDeclaredByTheVendor {};
inline constexpr NotDeclaredByTheVendor nvrtcGetNVVM{};
inline constexpr NotDeclaredByTheVendor nvrtcGetNVVMSize{};

// Our parameter lists read with the vendor's types, one namespace per table.
#define DEVBIND_VENDOR_TYPED(name, result, params, args) using name##_type = result params;
namespace cublas_in_vendor_types {
// Each line of the list becomes an alias: an entry f yields f_type, a function type made of its
// result and parameters. The namespace lies outside devbind, so the type names in the list resolve
// to the vendor's global declarations and not to ours.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_VENDOR_TYPED
#include "devbind/src/cublas/sys/entry_points.def"
} // namespace cublas_in_vendor_types
namespace cublaslt_in_vendor_types {
// The macro is defined anew ahead of each list. Both tables are read in the same way, and the
// separate namespace keeps their aliases apart even if a name occurs in both.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_VENDOR_TYPED
#include "devbind/src/cublaslt/sys/entry_points.def"
} // namespace cublaslt_in_vendor_types
namespace curand_in_vendor_types {
// DEVBIND_VENDOR_TYPED is expanded where the list is included, not where this line defines the
// entry macro, so it has to stay defined until the last of the four lists has been read.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_VENDOR_TYPED
#include "devbind/src/curand/sys/entry_points.def"
} // namespace curand_in_vendor_types
namespace nvrtc_in_vendor_types {
// The aliases for nvrtcGetNVVM and nvrtcGetNVVMSize are made here as well, since they need only
// our parameter lists and the vendor's types, not a vendor's declaration of the functions.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_VENDOR_TYPED
#include "devbind/src/nvrtc/sys/entry_points.def"
} // namespace nvrtc_in_vendor_types
#undef DEVBIND_VENDOR_TYPED

namespace {

using Names = std::set<std::string>;

// Expects a set called `differing` in the enclosing scope, as do the two macros below. Both sides
// are cast to long long because they belong to different enumeration types. A mismatch is recorded
// and the test goes on, so one run reports every difference.
#define DEVBIND_SAME_VALUE(ours, name)                                                             \
    if (static_cast<long long>(::name) != static_cast<long long>(ours::name))                      \
        differing.insert(#name);
// Size alone would not do: two floats and one double both take 8 bytes, yet are usually aligned to
// 4 and 8. sizeof and alignof also accept the array types among those checked, such as
// curandDirectionVectors32_t.
#define DEVBIND_SAME_SIZE(ours, type)                                                              \
    if (sizeof(::type) != sizeof(ours::type) || alignof(::type) != alignof(ours::type))            \
        differing.insert(#type);
// Finds fields that changed places, which leaves a record's size as it was. The adjacent literals
// join into one entry, so a mismatch in the field y of cuComplex is reported as cuComplex.y.
#define DEVBIND_SAME_PLACE(ours, record, field)                                                    \
    if (offsetof(::record, field) != offsetof(ours::record, field))                                \
        differing.insert(#record "." #field);
// Whether a vendor's name is declared with our parameter list `Ours`. The vendor's C++ headers
// add inline overloads of some names; the one with our parameter list is the one compared.
template <class Ours>
struct DeclaredAs {
    // Chosen over the template below when the types match exactly, because overload resolution
    // prefers a plain function to an equally good template. The result type is part of Ours, so it
    // has to agree as well. Where the vendor overloads a name, this parameter type also selects
    // the overload whose address is taken.
    static std::true_type given(Ours*);
    template <class Other>
    static std::false_type given(Other*);
};
// Expanded for each line of an entry-point list, with `in_vendor_types` defined first. Not
// evaluated: nothing of the vendor's is linked.
#define DEVBIND_SAME_PARAMETERS(name, result, params, args)                                        \
    if (!decltype(DeclaredAs<in_vendor_types::name##_type>::given(&::name))::value)                \
        differing.insert(#name);

namespace cublas_ours = devbind::cublas::sys;
namespace cublaslt_ours = devbind::cublaslt::sys;
namespace curand_ours = devbind::curand::sys;
namespace nvrtc_ours = devbind::nvrtc::sys;

TEST(LibraryVendorDeclarations, EnumeratorsHaveTheVendorsValues) {
    // The macros below insert into this set by name. An empty set at the end means agreement;
    // otherwise the failure prints the names that differ.
    Names differing;
    // cuBLAS, with the status values that cuBLASLt declares again, and the toolkit-wide types.
#define DEVBIND_BLAS_STATUS(ours)                                                                  \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_SUCCESS)                                                \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_NOT_INITIALIZED)                                        \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_ALLOC_FAILED)                                           \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_INVALID_VALUE)                                          \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_ARCH_MISMATCH)                                          \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_MAPPING_ERROR)                                          \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_EXECUTION_FAILED)                                       \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_INTERNAL_ERROR)                                         \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_NOT_SUPPORTED)                                          \
    DEVBIND_SAME_VALUE(ours, CUBLAS_STATUS_LICENSE_ERROR)
    // The same ten names are checked against two of our namespaces, each with its own
    // declarations. The set is keyed by the bare name, so a value that is wrong in both shows up
    // once, and the report does not tell which of the two it came from.
    DEVBIND_BLAS_STATUS(cublas_ours)
    DEVBIND_BLAS_STATUS(cublaslt_ours)
#undef DEVBIND_BLAS_STATUS
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_OP_N)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_OP_T)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_OP_C)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_FILL_MODE_LOWER)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_FILL_MODE_UPPER)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_DIAG_NON_UNIT)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_DIAG_UNIT)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_SIDE_LEFT)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_SIDE_RIGHT)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_POINTER_MODE_HOST)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_POINTER_MODE_DEVICE)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_ATOMICS_NOT_ALLOWED)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_ATOMICS_ALLOWED)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_DEFAULT_MATH)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_GEMM_DEFAULT)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_COMPUTE_32F)
    DEVBIND_SAME_VALUE(cublas_ours, CUBLAS_COMPUTE_64F)
    DEVBIND_SAME_VALUE(cublas_ours, CUDA_R_32F)
    DEVBIND_SAME_VALUE(cublas_ours, CUDA_R_64F)
    DEVBIND_SAME_VALUE(cublas_ours, CUDA_R_16F)
    DEVBIND_SAME_VALUE(cublas_ours, MAJOR_VERSION)
    DEVBIND_SAME_VALUE(cublas_ours, MINOR_VERSION)
    DEVBIND_SAME_VALUE(cublas_ours, PATCH_LEVEL)
    // cuBLASLt.
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATRIX_LAYOUT_BATCH_COUNT)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATMUL_DESC_TRANSA)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATMUL_DESC_TRANSB)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATMUL_DESC_EPILOGUE)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATMUL_DESC_BIAS_POINTER)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATMUL_DESC_BIAS_BATCH_STRIDE)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_EPILOGUE_DEFAULT)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_EPILOGUE_RELU)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_EPILOGUE_BIAS)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_EPILOGUE_RELU_BIAS)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_EPILOGUE_GELU)
    DEVBIND_SAME_VALUE(cublaslt_ours, CUBLASLT_EPILOGUE_GELU_BIAS)
    // The random-number library.
#define DEVBIND_CURAND_STATUS(name, value) DEVBIND_SAME_VALUE(curand_ours, name)
#include "devbind/src/curand/sys/status_values.def"
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_TEST)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_PSEUDO_DEFAULT)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_PSEUDO_XORWOW)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_PSEUDO_MRG32K3A)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_PSEUDO_MTGP32)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_PSEUDO_MT19937)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_PSEUDO_PHILOX4_32_10)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_QUASI_DEFAULT)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_QUASI_SOBOL32)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_QUASI_SCRAMBLED_SOBOL32)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_QUASI_SOBOL64)
    DEVBIND_SAME_VALUE(curand_ours, CURAND_RNG_QUASI_SCRAMBLED_SOBOL64)
    // The run-time compiler.
#define DEVBIND_NVRTC_STATUS(name, value) DEVBIND_SAME_VALUE(nvrtc_ours, name)
#include "devbind/src/nvrtc/sys/status_values.def"
    EXPECT_EQ(differing, Names{});
}

TEST(LibraryVendorDeclarations, TypesAndRecordsHaveTheVendorsLayout) {
    Names differing;
    // Sizes matter even for the opaque records: the caller provides their storage and the library
    // writes into it, so a smaller one of ours would be overrun. Offsets are compared only for
    // fields after the first, since the first field of such a plain record is at offset 0 on both
    // sides.
    DEVBIND_SAME_SIZE(cublas_ours, cublasStatus_t)
    DEVBIND_SAME_SIZE(cublas_ours, cublasOperation_t)
    DEVBIND_SAME_SIZE(cublas_ours, cublasComputeType_t)
    DEVBIND_SAME_SIZE(cublas_ours, cudaDataType)
    DEVBIND_SAME_SIZE(cublas_ours, libraryPropertyType)
    DEVBIND_SAME_SIZE(cublas_ours, cuComplex)
    DEVBIND_SAME_SIZE(cublas_ours, cuDoubleComplex)
    DEVBIND_SAME_PLACE(cublas_ours, cuComplex, y)
    DEVBIND_SAME_PLACE(cublas_ours, cuDoubleComplex, y)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatrixLayoutOpaque_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatmulDescOpaque_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatrixTransformDescOpaque_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatmulPreferenceOpaque_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatmulAlgo_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatmulHeuristicResult_t)
    DEVBIND_SAME_PLACE(cublaslt_ours, cublasLtMatmulHeuristicResult_t, workspaceSize)
    DEVBIND_SAME_PLACE(cublaslt_ours, cublasLtMatmulHeuristicResult_t, state)
    DEVBIND_SAME_PLACE(cublaslt_ours, cublasLtMatmulHeuristicResult_t, wavesCount)
    DEVBIND_SAME_PLACE(cublaslt_ours, cublasLtMatmulHeuristicResult_t, reserved)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatrixLayoutAttribute_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatmulDescAttributes_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtMatmulPreferenceAttributes_t)
    DEVBIND_SAME_SIZE(cublaslt_ours, cublasLtEpilogue_t)
    DEVBIND_SAME_SIZE(curand_ours, curandStatus_t)
    DEVBIND_SAME_SIZE(curand_ours, curandRngType_t)
    DEVBIND_SAME_SIZE(curand_ours, curandOrdering_t)
    DEVBIND_SAME_SIZE(curand_ours, curandDirectionVectorSet_t)
    DEVBIND_SAME_SIZE(curand_ours, curandMethod_t)
    DEVBIND_SAME_SIZE(curand_ours, curandDirectionVectors32_t)
    DEVBIND_SAME_SIZE(curand_ours, curandDirectionVectors64_t)
    DEVBIND_SAME_SIZE(nvrtc_ours, nvrtcResult)
    EXPECT_EQ(differing, Names{});
}

TEST(LibraryVendorDeclarations, EntryPointsHaveTheVendorsParameterLists) {
    // Filled by all four lists and compared once at the end, so the two expected names must be the
    // only differences across the tables.
    Names differing;
// From here a list's lines expand to comparisons instead of aliases. Each list gets a block of its
// own because in_vendor_types must name another namespace each time, and an alias cannot be
// pointed elsewhere within one scope.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_SAME_PARAMETERS
    {
        namespace in_vendor_types = cublas_in_vendor_types;
#include "devbind/src/cublas/sys/entry_points.def"
    }
// With the alias now on the cuBLASLt namespace, an entry f compares `::f` with
// cublaslt_in_vendor_types::f_type.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_SAME_PARAMETERS
    {
        namespace in_vendor_types = cublaslt_in_vendor_types;
#include "devbind/src/cublaslt/sys/entry_points.def"
    }
// The macro has to be set before the block's include, which is where the entries are expanded.
#define DEVBIND_LIBRARY_ENTRY DEVBIND_SAME_PARAMETERS
    {
        namespace in_vendor_types = curand_in_vendor_types;
#include "devbind/src/curand/sys/entry_points.def"
    }
#define DEVBIND_LIBRARY_ENTRY DEVBIND_SAME_PARAMETERS
    {
        namespace in_vendor_types = nvrtc_in_vendor_types;
#include "devbind/src/nvrtc/sys/entry_points.def"
    }
    // No longer declared: the module's intermediate form is fetched under other names since.
    EXPECT_EQ(differing, (Names{"nvrtcGetNVVM", "nvrtcGetNVVMSize"}));
}

} // namespace

#else

// Keeps the suite present in a build without the headers, so the run reports a skipped test with
// its reason and does not just lack the comparisons. Nothing in this branch needs the toolkit to
// compile.
TEST(LibraryVendorDeclarations, NeedTheVendorsHeaders) {
    GTEST_SKIP() << "the vendor's toolkit was not found when the build was configured";
}

#endif
