#pragma once
// The error of the cuBLASLt binding: a type of its own beside the cuBLAS binding's, with the
// same text forms.
#include "devbind/src/cublas/result/status_error.h"
#include "devbind/src/cublaslt/sys/types.h"

namespace devbind::cublaslt::result {

using CublasError = cublas::result::StatusError<sys::cublasStatus_t>;
static_assert(sizeof(CublasError) == 4);

template <class T>
using Result = rt::Result<T, CublasError>;

} // namespace devbind::cublaslt::result
