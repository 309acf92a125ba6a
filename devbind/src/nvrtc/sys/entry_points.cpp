#include "devbind/src/nvrtc/sys/entry_points.h"

#include "devbind/src/nvrtc/sys/culib.h"

namespace devbind::nvrtc::sys::loaded {

#define DEVBIND_NVRTC_ENTRY(name, result, params, args)                                            \
    DEVBIND_LAYER_FUNCTION(culib, Lib, name, result, params, args)
#include "devbind/src/nvrtc/sys/entry_points.def"

} // namespace devbind::nvrtc::sys::loaded
