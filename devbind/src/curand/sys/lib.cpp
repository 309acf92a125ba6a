/*
 * Includes the shared resolution code with macros giving the random-number entry list and the
 * library's kind in words.
 */
#include "devbind/src/curand/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::curand::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/curand/sys/entry_points.def"
#define DEVBIND_LIBRARY_KIND "random-number library"
#include "devbind/src/library_resolution.inc"
#undef DEVBIND_LIBRARY_KIND
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::curand::sys::loaded
