/*
 * Each function passes its arguments to one loaded entry point and hands the status to
 * status_result, which turns 0 into success and anything else into an error holding that same
 * status. create_handle uses the overload that also carries a value, since its result comes back
 * through an out-parameter. Nothing is remembered here between calls: the stream and the pointer
 * mode live in the handle.
 */
#include "devbind/src/cublas/result/operations.h"

#include "devbind/src/cublas/sys/entry_points.h"

namespace devbind::cublas::result {

// On success the caller owns the handle and owes it one destroy_handle; CudaBlas::new_ pays that
// itself when the stream cannot be bound.
Result<cublasHandle_t> create_handle() {
    cublasHandle_t handle = nullptr;
    const cublasStatus_t status = loaded::cublasCreate_v2(&handle);
    // The slot is read only on success: a failed creation may leave it unwritten.
    return status_result(status, handle);
}

// A failure is returned like any other, which leaves the choice to the caller: CudaBlas::new_
// discards it, while the destructor of CudaBlas unwraps it.
Result<void> destroy_handle(cublasHandle_t handle) {
    return status_result(loaded::cublasDestroy_v2(handle));
}

// No reference to the stream is taken here, so the caller must keep it alive while the handle uses
// it, as CudaBlas does with its counted reference.
Result<void> set_stream(cublasHandle_t handle, cudaStream_t stream) {
    return status_result(loaded::cublasSetStream_v2(handle, stream));
}

// Computes y = alpha * op(A) * x + beta * y. With m = 2, n = 3 and no transpose, x supplies 3
// elements and y holds 2; a transpose swaps the two lengths.
Result<void> sgemv(cublasHandle_t handle, cublasOperation_t trans, int m, int n, const float* alpha,
                   const float* a, int lda, const float* x, int incx, const float* beta, float* y,
                   int incy) {
    return status_result(
        loaded::cublasSgemv_v2(handle, trans, m, n, alpha, a, lda, x, incx, beta, y, incy));
}

// The same operation as sgemv on doubles; the scalars are doubles too, in whichever memory the
// handle's pointer mode names.
Result<void> dgemv(cublasHandle_t handle, cublasOperation_t trans, int m, int n,
                   const double* alpha, const double* a, int lda, const double* x, int incx,
                   const double* beta, double* y, int incy) {
    return status_result(
        loaded::cublasDgemv_v2(handle, trans, m, n, alpha, a, lda, x, incx, beta, y, incy));
}

// Computes C = alpha * op(A) * op(B) + beta * C, where op(A) is m by k, op(B) is k by n and C is m
// by n. Matrices are stored by column: with lda = 4, row 1 of column 2 is a[1 + 2 * 4], element 9.
Result<void> sgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m,
                   int n, int k, const float* alpha, const float* a, int lda, const float* b,
                   int ldb, const float* beta, float* c, int ldc) {
    return status_result(loaded::cublasSgemm_v2(handle, transa, transb, m, n, k, alpha, a, lda, b,
                                                ldb, beta, c, ldc));
}

// The shapes and storage are those of sgemm, with double elements and scalars.
Result<void> dgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m,
                   int n, int k, const double* alpha, const double* a, int lda, const double* b,
                   int ldb, const double* beta, double* c, int ldc) {
    return status_result(loaded::cublasDgemm_v2(handle, transa, transb, m, n, k, alpha, a, lda, b,
                                                ldb, beta, c, ldc));
}

// Product i works on a + i * stride_a, b + i * stride_b and c + i * stride_c; with stride_a = 12,
// the third matrix A starts at element 24. All products share one shape, one alpha and one beta.
Result<void> sgemm_strided_batched(cublasHandle_t handle, cublasOperation_t transa,
                                   cublasOperation_t transb, int m, int n, int k,
                                   const float* alpha, const float* a, int lda, long long stride_a,
                                   const float* b, int ldb, long long stride_b, const float* beta,
                                   float* c, int ldc, long long stride_c, int batch_count) {
    return status_result(loaded::cublasSgemmStridedBatched(handle, transa, transb, m, n, k, alpha,
                                                           a, lda, stride_a, b, ldb, stride_b, beta,
                                                           c, ldc, stride_c, batch_count));
}

// Strides count elements, not bytes, so a stride of 12 moves 96 bytes here and 48 in the float
// form.
Result<void> dgemm_strided_batched(cublasHandle_t handle, cublasOperation_t transa,
                                   cublasOperation_t transb, int m, int n, int k,
                                   const double* alpha, const double* a, int lda,
                                   long long stride_a, const double* b, int ldb, long long stride_b,
                                   const double* beta, double* c, int ldc, long long stride_c,
                                   int batch_count) {
    return status_result(loaded::cublasDgemmStridedBatched(handle, transa, transb, m, n, k, alpha,
                                                           a, lda, stride_a, b, ldb, stride_b, beta,
                                                           c, ldc, stride_c, batch_count));
}

// The matrices are untyped pointers, so the compiler cannot check them against a_type, b_type and
// c_type; the caller must keep each pair in step.
Result<void> gemm_ex(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                     int m, int n, int k, const void* alpha, const void* a, cudaDataType a_type,
                     int lda, const void* b, cudaDataType b_type, int ldb, const void* beta,
                     void* c, cudaDataType c_type, int ldc, cublasComputeType_t compute_type,
                     cublasGemmAlgo_t algo) {
    return status_result(loaded::cublasGemmEx(handle, transa, transb, m, n, k, alpha, a, a_type,
                                              lda, b, b_type, ldb, beta, c, c_type, ldc,
                                              compute_type, algo));
}

// Strides and leading dimensions count elements of the type named for that matrix, so changing
// a_type changes how many bytes the same stride_a spans.
Result<void> gemm_strided_batched_ex(cublasHandle_t handle, cublasOperation_t transa,
                                     cublasOperation_t transb, int m, int n, int k,
                                     const void* alpha, const void* a, cudaDataType a_type, int lda,
                                     long long stride_a, const void* b, cudaDataType b_type,
                                     int ldb, long long stride_b, const void* beta, void* c,
                                     cudaDataType c_type, int ldc, long long stride_c,
                                     int batch_count, cublasComputeType_t compute_type,
                                     cublasGemmAlgo_t algo) {
    return status_result(loaded::cublasGemmStridedBatchedEx(
        handle, transa, transb, m, n, k, alpha, a, a_type, lda, stride_a, b, b_type, ldb, stride_b,
        beta, c, c_type, ldc, stride_c, batch_count, compute_type, algo));
}

} // namespace devbind::cublas::result
