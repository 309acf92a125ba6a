#pragma once
// What every GPU library binding does to fill its table: open the first candidate file that
// opens and resolve the table's entry points from it by name. Run inside the table's one-time
// cell, so a failure leaves the cell empty and the next use starts over.
#include "devbind/src/lib_name_candidates.h"
#include "devbind/src/panic_no_lib_found.h"
#include "devbind/src/shared_library.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devbind {

// Every candidate of every base name, in order; formed before anything is opened.
std::vector<std::string> collect_lib_name_candidates(std::span<const std::string_view> base_names);

// The table that `Table::from_library` builds from the first candidate that opens. No later
// candidate is tried once one opened, whatever the resolution does. When none opens, the
// unrecoverable failure of panic_no_lib_found under the first base name.
template <class Table>
Table load_library(std::span<const std::string_view> base_names) {
    const std::vector<std::string> candidates = collect_lib_name_candidates(base_names);
    for (const std::string& name : candidates) {
        rt::Result<SharedLibrary, LoaderError> opened = SharedLibrary::open(name);
        if (opened.is_err())
            continue;
        return Table::from_library(std::move(*opened.ok()));
    }
    panic_no_lib_found(base_names[0], candidates);
}

// The unrecoverable failure of a name the loader cannot find in `library`: "Expected symbol in
// library: " and the loader's error.
[[noreturn]] void panic_expected_symbol(const LoaderError& error);

// The unrecoverable failure of calling an entry point that the library exported at a null
// address: "Called a <library> entry point that has no address: <name>".
[[noreturn]] void panic_absent_entry(std::string_view library, const char* name);

// The address of `name` in `library` as an entry of type Entry, or `absent` when the library
// exports the name at a null address.
template <class Entry>
Entry resolve_entry(const SharedLibrary& library, const char* name, Entry absent) {
    rt::Result<void*, LoaderError> address = library.lookup(name);
    if (const LoaderError* error = address.err())
        panic_expected_symbol(*error);
    if (*address.ok() == nullptr)
        return absent;
    return reinterpret_cast<Entry>(*address.ok());
}

} // namespace devbind
