/*
 * Wraps the cuBLASLt entry points so that a status comes back as a Result. Creates share one
 * template that supplies the out slot, while setters, destroys and the product pass their
 * arguments on and convert the status. Objects are raw pointers owned by the caller, who
 * configures them, asks the heuristic for an algorithm, runs the product and destroys them. Only
 * the heuristic query looks at more than the call's status.
 */
#include "devbind/src/cublaslt/result/operations.h"

#include "devbind/src/cublaslt/sys/entry_points.h"

namespace devbind::cublaslt::result {

using cublas::result::status_result;

namespace {

// The create operations: the library writes the new object into a local slot, which is read
// only on success.
template <class Object, class Create, class... Arguments>
Result<Object> create(Create create_entry, Arguments... arguments) {
    // Object has to be a pointer type, since null initialises it.
    Object made = nullptr;
    // The out pointer goes first and the rest follow in order, so a descriptor create receives
    // (&made, compute_type, scale_type).
    const cublasStatus_t status = create_entry(&made, arguments...);
    return status_result(status, made);
}

} // namespace

Result<cublasLtHandle_t> create_handle() {
    return create<cublasLtHandle_t>(loaded::cublasLtCreate);
}

// The pointer is passed by value, so the caller's copy keeps its old value and must not be used or
// destroyed again.
Result<void> destroy_handle(cublasLtHandle_t handle) {
    return status_result(loaded::cublasLtDestroy(handle));
}

Result<cublasLtMatrixLayout_t> create_matrix_layout(cudaDataType type, uint64_t rows, uint64_t cols,
                                                    int64_t ld) {
    return create<cublasLtMatrixLayout_t>(loaded::cublasLtMatrixLayoutCreate, type, rows, cols, ld);
}

// Nothing here ties `size` to the attribute: the caller must give the width the library expects,
// such as 4 for a 32-bit batch count and 8 for a 64-bit batch stride.
Result<void> set_matrix_layout_attribute(cublasLtMatrixLayout_t layout,
                                         cublasLtMatrixLayoutAttribute_t attribute,
                                         const void* value, size_t size) {
    return status_result(loaded::cublasLtMatrixLayoutSetAttribute(layout, attribute, value, size));
}

Result<void> destroy_matrix_layout(cublasLtMatrixLayout_t layout) {
    return status_result(loaded::cublasLtMatrixLayoutDestroy(layout));
}

// `scale_type` is the type that alpha and beta point to in matmul, whose void pointers carry no
// type of their own.
Result<cublasLtMatmulDesc_t> create_matmul_desc(cublasComputeType_t compute_type,
                                                cudaDataType scale_type) {
    return create<cublasLtMatmulDesc_t>(loaded::cublasLtMatmulDescCreate, compute_type, scale_type);
}

Result<void> set_matmul_desc_attribute(cublasLtMatmulDesc_t desc,
                                       cublasLtMatmulDescAttributes_t attribute, const void* value,
                                       size_t size) {
    return status_result(loaded::cublasLtMatmulDescSetAttribute(desc, attribute, value, size));
}

Result<void> destroy_matmul_desc(cublasLtMatmulDesc_t desc) {
    return status_result(loaded::cublasLtMatmulDescDestroy(desc));
}

Result<cublasLtMatmulPreference_t> create_matmul_pref() {
    return create<cublasLtMatmulPreference_t>(loaded::cublasLtMatmulPreferenceCreate);
}

Result<void> set_matmul_pref_attribute(cublasLtMatmulPreference_t pref,
                                       cublasLtMatmulPreferenceAttributes_t attribute,
                                       const void* value, size_t size) {
    return status_result(
        loaded::cublasLtMatmulPreferenceSetAttribute(pref, attribute, value, size));
}

Result<void> destroy_matmul_pref(cublasLtMatmulPreference_t pref) {
    return status_result(loaded::cublasLtMatmulPreferenceDestroy(pref));
}

Result<cublasLtMatmulHeuristicResult_t>
get_matmul_algo_heuristic(cublasLtHandle_t handle, cublasLtMatmulDesc_t desc,
                          cublasLtMatrixLayout_t a_layout, cublasLtMatrixLayout_t b_layout,
                          cublasLtMatrixLayout_t c_layout, cublasLtMatrixLayout_t d_layout,
                          cublasLtMatmulPreference_t pref) {
    int returned = 0;
    // Zeroed, so its state reads as CUBLAS_STATUS_SUCCESS until the library writes the record; the
    // state alone cannot show that a record was returned.
    cublasLtMatmulHeuristicResult_t heuristic{};
    // The 1 is the capacity of the result array, which is the single local record.
    const cublasStatus_t status = loaded::cublasLtMatmulAlgoGetHeuristic(
        handle, desc, a_layout, b_layout, c_layout, d_layout, pref, 1, &heuristic, &returned);
    if (status != CUBLAS_STATUS_SUCCESS) {
        return rt::Err{CublasError(status)};
    }
    // Has to come before the state check: with no record written, the zeroed state would pass as a
    // success with an empty algorithm.
    if (returned == 0) {
        return rt::Err{CublasError(CUBLAS_STATUS_NOT_SUPPORTED)};
    }
    // The call can succeed and still return a record whose own state is an error.
    if (heuristic.state != CUBLAS_STATUS_SUCCESS) {
        return rt::Err{CublasError(heuristic.state)};
    }
    return rt::Ok{heuristic};
}

Result<void> matmul(cublasLtHandle_t handle, cublasLtMatmulDesc_t desc, const void* alpha,
                    const void* beta, const void* a, cublasLtMatrixLayout_t a_layout, const void* b,
                    cublasLtMatrixLayout_t b_layout, const void* c, cublasLtMatrixLayout_t c_layout,
                    void* d, cublasLtMatrixLayout_t d_layout, const cublasLtMatmulAlgo_t* algo,
                    void* workspace, size_t workspace_size, cudaStream_t stream) {
    // The operands and scalars are all untyped pointers and the layouts share one type, so a
    // swapped pair would still compile; check the order by hand when changing this call.
    return status_result(loaded::cublasLtMatmul(handle, desc, alpha, a, a_layout, b, b_layout, beta,
                                                c, c_layout, d, d_layout, algo, workspace,
                                                workspace_size, stream));
}

} // namespace devbind::cublaslt::result
