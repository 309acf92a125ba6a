/*
 * Instantiates the shared resolution code for the runtime, giving it the runtime's entry-point
 * list and the kind "runtime".
 */
#include "devbind/src/runtime/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::runtime::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/runtime/sys/entry_points.def"
#define DEVBIND_LIBRARY_KIND "runtime"
#include "devbind/src/library_resolution.inc"
#undef DEVBIND_LIBRARY_KIND
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::runtime::sys::loaded
