#pragma once
// The cuBLASLt types in their published 12.6 form: the handle and descriptor pointers, the
// binding's own copy of the status enumeration, the attribute enumerations (only the
// enumerators the binding writes are named) and the algorithm and heuristic-result records.
// The toolkit-wide data and compute types are those of the cuBLAS declarations.
#include "devbind/src/cublas/sys/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace devbind::cublaslt::sys {

using std::int64_t;
using std::size_t;
using std::uint64_t;
using FILE = std::FILE;

using cublas::sys::cublasComputeType_t;
using cublas::sys::cudaDataType;
using cublas::sys::cudaStream_t;
using cublas::sys::libraryPropertyType;

// A separate type from the cuBLAS binding's enumeration, with the same values.
enum cublasStatus_t : unsigned int {
    CUBLAS_STATUS_SUCCESS = 0,
    CUBLAS_STATUS_NOT_INITIALIZED = 1,
    CUBLAS_STATUS_ALLOC_FAILED = 3,
    CUBLAS_STATUS_INVALID_VALUE = 7,
    CUBLAS_STATUS_ARCH_MISMATCH = 8,
    CUBLAS_STATUS_MAPPING_ERROR = 11,
    CUBLAS_STATUS_EXECUTION_FAILED = 13,
    CUBLAS_STATUS_INTERNAL_ERROR = 14,
    CUBLAS_STATUS_NOT_SUPPORTED = 15,
    CUBLAS_STATUS_LICENSE_ERROR = 16,
};

struct cublasLtContext;
using cublasLtHandle_t = cublasLtContext*;

struct cublasLtMatrixLayoutOpaque_t {
    uint64_t data[8];
};
using cublasLtMatrixLayout_t = cublasLtMatrixLayoutOpaque_t*;
struct cublasLtMatmulDescOpaque_t {
    uint64_t data[32];
};
using cublasLtMatmulDesc_t = cublasLtMatmulDescOpaque_t*;
struct cublasLtMatrixTransformDescOpaque_t {
    uint64_t data[8];
};
using cublasLtMatrixTransformDesc_t = cublasLtMatrixTransformDescOpaque_t*;
struct cublasLtMatmulPreferenceOpaque_t {
    uint64_t data[8];
};
using cublasLtMatmulPreference_t = cublasLtMatmulPreferenceOpaque_t*;

struct cublasLtMatmulAlgo_t {
    uint64_t data[8];
};

struct cublasLtMatmulHeuristicResult_t {
    cublasLtMatmulAlgo_t algo;
    size_t workspaceSize;
    cublasStatus_t state;
    float wavesCount;
    int reserved[4];
};
static_assert(sizeof(cublasLtMatmulHeuristicResult_t) == 96);
static_assert(offsetof(cublasLtMatmulHeuristicResult_t, state) == 72);

enum cublasLtMatrixLayoutAttribute_t : int {
    CUBLASLT_MATRIX_LAYOUT_BATCH_COUNT = 5,
    CUBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET = 6,
};
enum cublasLtMatmulDescAttributes_t : int {
    CUBLASLT_MATMUL_DESC_TRANSA = 3,
    CUBLASLT_MATMUL_DESC_TRANSB = 4,
    CUBLASLT_MATMUL_DESC_EPILOGUE = 7,
    CUBLASLT_MATMUL_DESC_BIAS_POINTER = 8,
    CUBLASLT_MATMUL_DESC_BIAS_BATCH_STRIDE = 10,
};
enum cublasLtMatmulPreferenceAttributes_t : int {
    CUBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES = 1,
};
enum cublasLtEpilogue_t : unsigned int {
    CUBLASLT_EPILOGUE_DEFAULT = 1,
    CUBLASLT_EPILOGUE_RELU = 2,
    CUBLASLT_EPILOGUE_BIAS = 4,
    CUBLASLT_EPILOGUE_RELU_BIAS = 6,
    CUBLASLT_EPILOGUE_GELU = 32,
    CUBLASLT_EPILOGUE_GELU_BIAS = 36,
};
enum cublasLtMatmulAlgoCapAttributes_t : int {};
enum cublasLtMatmulAlgoConfigAttributes_t : int {};
enum cublasLtMatrixTransformDescAttributes_t : int {};

using cublasLtLoggerCallback_t = void (*)(int logLevel, const char* functionName,
                                          const char* message);

} // namespace devbind::cublaslt::sys
