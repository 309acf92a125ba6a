#pragma once
// The random-number library's entry points as plain functions under their exported names and
// published declarations. Each makes sure the table is loaded and calls its entry with the
// arguments unchanged; it checks and converts nothing.
#include "devbind/src/curand/sys/types.h"

namespace devbind::curand::sys::loaded {

#define DEVBIND_LIBRARY_ENTRY(name, result, params, args) result name params;
#include "devbind/src/curand/sys/entry_points.def"

} // namespace devbind::curand::sys::loaded
