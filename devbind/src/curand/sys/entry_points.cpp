#include "devbind/src/curand/sys/entry_points.h"

#include "devbind/src/curand/sys/culib.h"

namespace devbind::curand::sys::loaded {

#define DEVBIND_CURAND_ENTRY(name, result, params, args)                                           \
    DEVBIND_LAYER_FUNCTION(culib, Lib, name, result, params, args)
#include "devbind/src/curand/sys/entry_points.def"

} // namespace devbind::curand::sys::loaded
