/*
 * Instantiates the shared library layer for the runtime by naming the runtime's entry-point list
 * around one include.
 */
#include "devbind/src/runtime/sys/entry_points.h"

#include "devbind/src/runtime/sys/culib.h"

#include <type_traits>

namespace devbind::runtime::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/runtime/sys/entry_points.def"
#include "devbind/src/library_layer.inc"
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::runtime::sys::loaded
