/*
 * Instantiates the shared resolution code for cuBLASLt; both macros must be defined before the
 * include that uses them.
 */
#include "devbind/src/cublaslt/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::cublaslt::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/cublaslt/sys/entry_points.def"
#define DEVBIND_LIBRARY_KIND "cuBLASLt"
#include "devbind/src/library_resolution.inc"
#undef DEVBIND_LIBRARY_KIND
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::cublaslt::sys::loaded
