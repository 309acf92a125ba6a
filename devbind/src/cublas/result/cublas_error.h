#pragma once
// The error of the cuBLAS binding, and the one rule by which a cuBLAS status becomes a value
// or a CublasError.
#include "devbind/src/cublas/result/status_error.h"
#include "devbind/src/cublas/sys/types.h"

namespace devbind::cublas::result {

using CublasError = StatusError<sys::cublasStatus_t>;
static_assert(sizeof(CublasError) == 4);

template <class T>
using Result = rt::Result<T, CublasError>;

} // namespace devbind::cublas::result
