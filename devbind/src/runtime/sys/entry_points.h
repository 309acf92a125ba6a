#pragma once
// The CUDA runtime's entry points as plain functions under their exported names and published
// declarations. Each makes sure the table is loaded and calls its entry with the arguments
// unchanged; it checks and converts nothing.
#include "devbind/src/runtime/sys/types.h"

namespace devbind::runtime::sys::loaded {

#define DEVBIND_LIBRARY_ENTRY(name, result, params, args) result name params;
#include "devbind/src/runtime/sys/entry_points.def"

} // namespace devbind::runtime::sys::loaded
