#include "devbind/src/nvrtc/sys/lib.h"

namespace devbind::nvrtc::sys::loaded {

namespace {

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_NVRTC_ENTRY(name, result, params, args)                                            \
    DEVBIND_ABSENT_ENTRY("run-time compiler", name, result, params)
#include "devbind/src/nvrtc/sys/entry_points.def"
#pragma clang diagnostic pop

} // namespace

Lib Lib::from_library(SharedLibrary library) {
    Lib table(std::move(library));
#define DEVBIND_NVRTC_ENTRY(name, result, params, args) DEVBIND_RESOLVE_SLOT(table, name)
#include "devbind/src/nvrtc/sys/entry_points.def"
    return table;
}

} // namespace devbind::nvrtc::sys::loaded
