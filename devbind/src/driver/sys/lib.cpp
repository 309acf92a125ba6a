#include "devbind/src/driver/sys/lib.h"

#include "devbind/src/library_loader.h"

namespace devbind::driver::sys::loaded {

namespace {

// What an absent entry holds in place of an address: a trap with the entry's own type.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    [[noreturn]] result absent_##name params {                                                     \
        panic_absent_entry("driver", #name);                                                       \
    }
#include "devbind/src/driver/sys/entry_points.def"
#pragma clang diagnostic pop

} // namespace

Lib Lib::from_library(SharedLibrary library) {
    Lib table(std::move(library));
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    table.name = resolve_entry(table.library, #name, &absent_##name);
#include "devbind/src/driver/sys/entry_points.def"
    return table;
}

} // namespace devbind::driver::sys::loaded
