/*
 * Includes the shared library layer with the list macro set to the random-number entry points.
 */
#include "devbind/src/curand/sys/entry_points.h"

#include "devbind/src/curand/sys/culib.h"

#include <type_traits>

namespace devbind::curand::sys::loaded {

#define DEVBIND_LIBRARY_LIST "devbind/src/curand/sys/entry_points.def"
#include "devbind/src/library_layer.inc"
#undef DEVBIND_LIBRARY_LIST

} // namespace devbind::curand::sys::loaded
