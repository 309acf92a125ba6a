/*
 * Generates the cuBLASLt function bodies by including the shared layer code with this library's
 * entry-point list.
 */
#include "devbind/src/cublaslt/sys/entry_points.h"

#include "devbind/src/cublaslt/sys/culib.h"

#include <type_traits>

namespace devbind::cublaslt::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/cublaslt/sys/entry_points.def"
#include "devbind/src/library_layer.inc"
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::cublaslt::sys::loaded
