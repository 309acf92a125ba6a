#pragma once
// The cuBLAS entry-point table: one address per entry point, resolved by name from the opened
// library in the order of entry_points.def, and the library it came from.
#include "devbind/src/cublas/sys/types.h"
#include "devbind/src/shared_library.h"

namespace devbind::cublas::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/cublas/sys/entry_points.def"
#include "devbind/src/library_table.inc"
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::cublas::sys::loaded
