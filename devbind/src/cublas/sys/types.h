#pragma once
// The cuBLAS types in their published 12.6 form: the handle, the status and mode enumerations
// with the vendor's values, the complex scalars and the shared library-wide enumerations. Only
// the enumerators the binding names are listed; every other vendor value converts in unchanged.
// Plain header-only C++, so the stand-in library exports its entry points with exactly these
// declarations.
#include "devbind/src/driver/sys/types.h"

#include <cstddef>
#include <cstdint>

namespace devbind::cublas::sys {

using std::int64_t;
using std::size_t;

struct cublasContext;
using cublasHandle_t = cublasContext*;

// The stream a handle queues its work on: the driver's stream handle (null: legacy default).
using cudaStream_t = driver::sys::CUstream;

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

enum cublasOperation_t : int { CUBLAS_OP_N = 0, CUBLAS_OP_T = 1, CUBLAS_OP_C = 2 };
enum cublasFillMode_t : int { CUBLAS_FILL_MODE_LOWER = 0, CUBLAS_FILL_MODE_UPPER = 1 };
enum cublasDiagType_t : int { CUBLAS_DIAG_NON_UNIT = 0, CUBLAS_DIAG_UNIT = 1 };
enum cublasSideMode_t : int { CUBLAS_SIDE_LEFT = 0, CUBLAS_SIDE_RIGHT = 1 };
enum cublasPointerMode_t : int { CUBLAS_POINTER_MODE_HOST = 0, CUBLAS_POINTER_MODE_DEVICE = 1 };
enum cublasAtomicsMode_t : int { CUBLAS_ATOMICS_NOT_ALLOWED = 0, CUBLAS_ATOMICS_ALLOWED = 1 };
enum cublasMath_t : int { CUBLAS_DEFAULT_MATH = 0 };
enum cublasGemmAlgo_t : int { CUBLAS_GEMM_DEFAULT = -1 };
enum cublasComputeType_t : int { CUBLAS_COMPUTE_32F = 68, CUBLAS_COMPUTE_64F = 70 };

// The data types of the whole toolkit, shared by cuBLAS and cuBLASLt.
enum cudaDataType : int { CUDA_R_32F = 0, CUDA_R_64F = 1, CUDA_R_16F = 2 };
enum libraryPropertyType : int { MAJOR_VERSION = 0, MINOR_VERSION = 1, PATCH_LEVEL = 2 };

struct alignas(8) cuComplex {
    float x;
    float y;
};
struct alignas(16) cuDoubleComplex {
    double x;
    double y;
};
static_assert(sizeof(cuComplex) == 8 && sizeof(cuDoubleComplex) == 16);

using cublasLogCallback = void (*)(const char* msg);

} // namespace devbind::cublas::sys
