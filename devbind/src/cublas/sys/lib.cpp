/*
 * Instantiates the shared resolution code for cuBLAS, handing it the entry-point list and the
 * library's name as macros.
 */
#include "devbind/src/cublas/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::cublas::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/cublas/sys/entry_points.def"
#define DEVBIND_LIBRARY_KIND "cuBLAS"
#include "devbind/src/library_resolution.inc"
#undef DEVBIND_LIBRARY_KIND
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::cublas::sys::loaded
