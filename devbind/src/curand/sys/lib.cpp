#include "devbind/src/curand/sys/lib.h"

namespace devbind::curand::sys::loaded {

namespace {

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_CURAND_ENTRY(name, result, params, args)                                           \
    DEVBIND_ABSENT_ENTRY("random-number library", name, result, params)
#include "devbind/src/curand/sys/entry_points.def"
#pragma clang diagnostic pop

} // namespace

Lib Lib::from_library(SharedLibrary library) {
    Lib table(std::move(library));
#define DEVBIND_CURAND_ENTRY(name, result, params, args) DEVBIND_RESOLVE_SLOT(table, name)
#include "devbind/src/curand/sys/entry_points.def"
    return table;
}

} // namespace devbind::curand::sys::loaded
