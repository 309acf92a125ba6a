#pragma once
// The run-time compiler's entry-point table: one address per entry point, resolved by name from
// the opened library in the order of entry_points.def, and the library it came from.
#include "devbind/src/entry_table.h"
#include "devbind/src/nvrtc/sys/types.h"
#include "devbind/src/shared_library.h"

namespace devbind::nvrtc::sys::loaded {

struct Lib {
#define DEVBIND_NVRTC_ENTRY DEVBIND_TABLE_SLOT
#include "devbind/src/nvrtc/sys/entry_points.def"

    // The library the entries point into; it stays open as long as the table exists.
    SharedLibrary library;

    // Resolves every entry of `library`. A name the library lacks is an unrecoverable failure
    // ("Expected symbol in library"), raised with the library closed on the way out. A name
    // exported at a null address becomes an absent entry: calling it is an unrecoverable
    // failure that names it.
    static Lib from_library(SharedLibrary library);

private:
    explicit Lib(SharedLibrary opened) noexcept : library(std::move(opened)) {}
};

} // namespace devbind::nvrtc::sys::loaded
