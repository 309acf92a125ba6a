#include "devbind/src/runtime/sys/entry_points.h"

#include "devbind/src/runtime/sys/culib.h"

namespace devbind::runtime::sys::loaded {

#define DEVBIND_RUNTIME_ENTRY(name, result, params, args)                                          \
    DEVBIND_LAYER_FUNCTION(culib, Lib, name, result, params, args)
#include "devbind/src/runtime/sys/entry_points.def"

} // namespace devbind::runtime::sys::loaded
