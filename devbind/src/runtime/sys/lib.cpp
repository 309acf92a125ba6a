#include "devbind/src/runtime/sys/lib.h"

namespace devbind::runtime::sys::loaded {

namespace {

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_RUNTIME_ENTRY(name, result, params, args)                                          \
    DEVBIND_ABSENT_ENTRY("runtime", name, result, params)
#include "devbind/src/runtime/sys/entry_points.def"
#pragma clang diagnostic pop

} // namespace

Lib Lib::from_library(SharedLibrary library) {
    Lib table(std::move(library));
#define DEVBIND_RUNTIME_ENTRY(name, result, params, args) DEVBIND_RESOLVE_SLOT(table, name)
#include "devbind/src/runtime/sys/entry_points.def"
    return table;
}

} // namespace devbind::runtime::sys::loaded
