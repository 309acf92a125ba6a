#pragma once
// The cuBLASLt entry points as plain functions under their vendor names and declarations. Each
// makes sure the table is loaded and calls its entry with the arguments unchanged; nothing is
// checked, converted or metered.
#include "devbind/src/cublaslt/sys/types.h"

namespace devbind::cublaslt::sys::loaded {

#define DEVBIND_CUBLASLT_ENTRY(name, result, params, args) result name params;
#include "devbind/src/cublaslt/sys/entry_points.def"

} // namespace devbind::cublaslt::sys::loaded
