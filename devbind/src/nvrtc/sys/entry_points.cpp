/*
 * Expands the shared library layer over this compiler's entry list, which the macro names for that
 * include alone.
 */
#include "devbind/src/nvrtc/sys/entry_points.h"

#include "devbind/src/nvrtc/sys/culib.h"

#include <type_traits>

namespace devbind::nvrtc::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/nvrtc/sys/entry_points.def"
#include "devbind/src/library_layer.inc"
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::nvrtc::sys::loaded
