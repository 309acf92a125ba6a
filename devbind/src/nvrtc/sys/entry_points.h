#pragma once
// The run-time compiler's entry points as plain functions under their exported names and
// published declarations. Each makes sure the table is loaded and calls its entry with the
// arguments unchanged; it checks and converts nothing.
#include "devbind/src/nvrtc/sys/types.h"

namespace devbind::nvrtc::sys::loaded {

#define DEVBIND_LIBRARY_ENTRY(name, result, params, args) result name params;
#include "devbind/src/nvrtc/sys/entry_points.def"

} // namespace devbind::nvrtc::sys::loaded
