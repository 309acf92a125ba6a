#pragma once
// The cuBLAS entry points as plain functions under their vendor names and declarations. Each
// charges its fuel and folds its constant (metering.h) before anything else, so a call that
// fails to load the library or that cuBLAS rejects is charged all the same; then it makes sure
// the table is loaded and calls its entry with the arguments unchanged.
#include "devbind/src/cublas/sys/types.h"

namespace devbind::cublas::sys::loaded {

#define DEVBIND_CUBLAS_ENTRY(name, result, params, args) result name params;
#include "devbind/src/cublas/sys/entry_points.def"

} // namespace devbind::cublas::sys::loaded
