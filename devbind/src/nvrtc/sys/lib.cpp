/*
 * Expands the shared symbol resolution over this compiler's entry list, with a readable library
 * kind supplied beside it.
 */
#include "devbind/src/nvrtc/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::nvrtc::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/nvrtc/sys/entry_points.def"
#define DEVBIND_LIBRARY_KIND "run-time compiler"
#include "devbind/src/library_resolution.inc"
#undef DEVBIND_LIBRARY_KIND
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::nvrtc::sys::loaded
