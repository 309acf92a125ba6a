#include "devbind/src/driver/sys/lib.h"

#include "rt/panic.h"

#include <string>

namespace devbind::driver::sys::loaded {

namespace {

[[noreturn]] void panic_absent_entry(const char* name) {
    std::string message = "Called a driver entry point that has no address: ";
    message += name;
    rt::panic(message, rt::Location::current());
}

// What an absent entry holds in place of an address: a trap with the entry's own type.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    [[noreturn]] result absent_##name params {                                                     \
        panic_absent_entry(#name);                                                                 \
    }
#include "devbind/src/driver/sys/entry_points.def"
#pragma clang diagnostic pop

template <class Entry>
Entry resolve(const SharedLibrary& library, const char* name, Entry absent) {
    rt::Result<void*, LoaderError> address = library.lookup(name);
    if (const LoaderError* error = address.err())
        rt::panic("Expected symbol in library: " + error->describe(), rt::Location::current());
    if (*address.ok() == nullptr)
        return absent;
    return reinterpret_cast<Entry>(*address.ok());
}

} // namespace

rt::Result<Lib, LoaderError> Lib::from_library(SharedLibrary library) {
    Lib table(std::move(library));
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    table.name = resolve(table.library, #name, &absent_##name);
#include "devbind/src/driver/sys/entry_points.def"
    return rt::Ok(std::move(table));
}

} // namespace devbind::driver::sys::loaded
