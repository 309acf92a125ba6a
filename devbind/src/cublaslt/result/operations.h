#pragma once
// Error-checked cuBLASLt operations: each calls one entry point and turns its status into
// success or a CublasError. A create gives its object only on success; nothing is checked,
// retried, released or metered.
#include "devbind/src/cublaslt/result/cublas_error.h"

namespace devbind::cublaslt::result {

using namespace sys; // the vendor's type names, as the declarations below use them

Result<cublasLtHandle_t> create_handle();
Result<void> destroy_handle(cublasLtHandle_t handle);

Result<cublasLtMatrixLayout_t> create_matrix_layout(cudaDataType type, uint64_t rows, uint64_t cols,
                                                    int64_t ld);
Result<void> set_matrix_layout_attribute(cublasLtMatrixLayout_t layout,
                                         cublasLtMatrixLayoutAttribute_t attribute,
                                         const void* value, size_t size);
Result<void> destroy_matrix_layout(cublasLtMatrixLayout_t layout);

Result<cublasLtMatmulDesc_t> create_matmul_desc(cublasComputeType_t compute_type,
                                                cudaDataType scale_type);
Result<void> set_matmul_desc_attribute(cublasLtMatmulDesc_t desc,
                                       cublasLtMatmulDescAttributes_t attribute, const void* value,
                                       size_t size);
Result<void> destroy_matmul_desc(cublasLtMatmulDesc_t desc);

Result<cublasLtMatmulPreference_t> create_matmul_pref();
Result<void> set_matmul_pref_attribute(cublasLtMatmulPreference_t pref,
                                       cublasLtMatmulPreferenceAttributes_t attribute,
                                       const void* value, size_t size);
Result<void> destroy_matmul_pref(cublasLtMatmulPreference_t pref);

// Asks for exactly one algorithm. No algorithm at all is CUBLAS_STATUS_NOT_SUPPORTED; one that
// the library marks unusable is the record's own state.
Result<cublasLtMatmulHeuristicResult_t>
get_matmul_algo_heuristic(cublasLtHandle_t handle, cublasLtMatmulDesc_t desc,
                          cublasLtMatrixLayout_t a_layout, cublasLtMatrixLayout_t b_layout,
                          cublasLtMatrixLayout_t c_layout, cublasLtMatrixLayout_t d_layout,
                          cublasLtMatmulPreference_t pref);

// D = alpha A B + beta C. The scalars come together here; the library takes beta after B.
Result<void> matmul(cublasLtHandle_t handle, cublasLtMatmulDesc_t desc, const void* alpha,
                    const void* beta, const void* a, cublasLtMatrixLayout_t a_layout, const void* b,
                    cublasLtMatrixLayout_t b_layout, const void* c, cublasLtMatrixLayout_t c_layout,
                    void* d, cublasLtMatrixLayout_t d_layout, const cublasLtMatmulAlgo_t* algo,
                    void* workspace, size_t workspace_size, cudaStream_t stream);

} // namespace devbind::cublaslt::result
