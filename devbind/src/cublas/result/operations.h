/*
 * Declares the layer that CudaBlas builds its owned handle on. A handle comes from create_handle,
 * is bound with set_stream, is passed to the matrix operations and ends in destroy_handle. It is a
 * plain value here with no owner, so keeping that order and destroying it once is up to the
 * caller.
 */
#pragma once
// Error-checked cuBLAS operations: each makes one metered call of the entry-point layer and
// turns its status into success or a CublasError. Arguments pass unchanged; nothing is checked,
// retried or released.
#include "devbind/src/cublas/result/cublas_error.h"

#include <cstdint>

namespace devbind::cublas::result {

using namespace sys; // the vendor's type names, as the declarations below use them

// The context current on the calling thread is the one the handle belongs to, so bind the wanted
// context first.
Result<cublasHandle_t> create_handle();
// After a success, no copy of the handle may be used again.
Result<void> destroy_handle(cublasHandle_t handle);
// Affects later calls on the handle, which queue their work on the new stream.
Result<void> set_stream(cublasHandle_t handle, cudaStream_t stream);

// A success means cuBLAS accepted the call; the result may still be pending on the stream, so a, x
// and y must stay allocated until it has run.
Result<void> sgemv(cublasHandle_t handle, cublasOperation_t trans, int m, int n, const float* alpha,
                   const float* a, int lda, const float* x, int incx, const float* beta, float* y,
                   int incy);
// incx and incy are steps between vector elements: with incx = 2, x is read at elements 0, 2, 4.
Result<void> dgemv(cublasHandle_t handle, cublasOperation_t trans, int m, int n,
                   const double* alpha, const double* a, int lda, const double* x, int incx,
                   const double* beta, double* y, int incy);

// m, n and k describe the matrices after transa and transb are applied, so a transposed A is
// stored as k by m.
Result<void> sgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m,
                   int n, int k, const float* alpha, const float* a, int lda, const float* b,
                   int ldb, const float* beta, float* c, int ldc);
// c is read as well as written unless beta is 0.
Result<void> dgemm(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb, int m,
                   int n, int k, const double* alpha, const double* a, int lda, const double* b,
                   int ldb, const double* beta, double* c, int ldc);

// batch_count is the number of products; each matrix has its own stride.
Result<void> sgemm_strided_batched(cublasHandle_t handle, cublasOperation_t transa,
                                   cublasOperation_t transb, int m, int n, int k,
                                   const float* alpha, const float* a, int lda, long long stride_a,
                                   const float* b, int ldb, long long stride_b, const float* beta,
                                   float* c, int ldc, long long stride_c, int batch_count);
// Strides are long long because the distance between matrices can exceed what an int holds.
Result<void> dgemm_strided_batched(cublasHandle_t handle, cublasOperation_t transa,
                                   cublasOperation_t transb, int m, int n, int k,
                                   const double* alpha, const double* a, int lda,
                                   long long stride_a, const double* b, int ldb, long long stride_b,
                                   const double* beta, double* c, int ldc, long long stride_c,
                                   int batch_count);

// alpha and beta are untyped as well; compute_type decides how they are read.
Result<void> gemm_ex(cublasHandle_t handle, cublasOperation_t transa, cublasOperation_t transb,
                     int m, int n, int k, const void* alpha, const void* a, cudaDataType a_type,
                     int lda, const void* b, cudaDataType b_type, int ldb, const void* beta,
                     void* c, cudaDataType c_type, int ldc, cublasComputeType_t compute_type,
                     cublasGemmAlgo_t algo);
// The types apply to the whole batch, so products of different types need separate calls.
Result<void> gemm_strided_batched_ex(cublasHandle_t handle, cublasOperation_t transa,
                                     cublasOperation_t transb, int m, int n, int k,
                                     const void* alpha, const void* a, cudaDataType a_type, int lda,
                                     long long stride_a, const void* b, cudaDataType b_type,
                                     int ldb, long long stride_b, const void* beta, void* c,
                                     cudaDataType c_type, int ldc, long long stride_c,
                                     int batch_count, cublasComputeType_t compute_type,
                                     cublasGemmAlgo_t algo);

} // namespace devbind::cublas::result
