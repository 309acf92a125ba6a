#include "devbind/src/curand/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::curand::sys::loaded {

namespace {

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_CURAND_ENTRY(name, result, params, args)                                           \
    [[noreturn]] result absent_##name params {                                                     \
        panic_absent_entry("random-number library", #name);                                        \
    }
#include "devbind/src/curand/sys/entry_points.def"
#pragma clang diagnostic pop

} // namespace

Lib Lib::from_library(SharedLibrary library) {
    Lib table(std::move(library));
#define DEVBIND_CURAND_ENTRY(name, result, params, args)                                           \
    table.name = resolve_entry(table.library, #name, &absent_##name);
#include "devbind/src/curand/sys/entry_points.def"
    return table;
}

} // namespace devbind::curand::sys::loaded
