#pragma once
// The cuBLASLt entry-point table: one address per entry point, resolved by name from the opened
// library in the order of entry_points.def, and the library it came from.
#include "devbind/src/cublaslt/sys/types.h"
#include "devbind/src/shared_library.h"

namespace devbind::cublaslt::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/cublaslt/sys/entry_points.def"
#include "devbind/src/library_table.inc"
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::cublaslt::sys::loaded
