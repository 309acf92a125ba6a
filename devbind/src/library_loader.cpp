/*
 * Flattens the candidates of several base names into one search list, and holds the panics for
 * symbols that are missing or null.
 */
#include "devbind/src/library_loader.h"

#include "rt/panic.h"

#include <iterator>

namespace devbind {

std::vector<std::string> collect_lib_name_candidates(std::span<const std::string_view> base_names) {
    std::vector<std::string> candidates;
    for (std::string_view base_name : base_names) {
        std::vector<std::string> names = get_lib_name_candidates(base_name);
        // Appending keeps all names of an earlier base ahead of those of a later one.
        candidates.insert(candidates.end(), std::make_move_iterator(names.begin()),
                          std::make_move_iterator(names.end()));
    }
    return candidates;
}

void panic_expected_symbol(const LoaderError& error) {
    // The location is taken here, so the report points at this function and not at its caller.
    rt::panic("Expected symbol in library: " + error.describe(), rt::Location::current());
}

void panic_absent_entry(std::string_view library, const char* name) {
    std::string message = "Called a ";
    message += library;
    message += " entry point that has no address: ";
    message += name;
    rt::panic(message, rt::Location::current());
}

} // namespace devbind
