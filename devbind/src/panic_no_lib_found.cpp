/*
 * Composes the message for a library search that opened nothing, then ends in rt::panic, so
 * control does not come back to the loader.
 */
#include "devbind/src/panic_no_lib_found.h"

#include "rt/panic.h"

namespace devbind {

void panic_no_lib_found(std::string_view base_name, std::span<const std::string> names_tried) {
    std::string message = "Unable to dynamically load the \"";
    message += base_name;
    message += "\" shared library - searched for library names: [";
    // The separator precedes every name but the first: two names give ["a", "b"], and an empty
    // list gives [].
    for (std::size_t i = 0; i < names_tried.size(); ++i) {
        if (i != 0)
            message += ", ";
        message += '"';
        message += names_tried[i];
        message += '"';
    }
    message += "]. Ensure that `LD_LIBRARY_PATH` has the correct path to the installed library. "
               "If the shared library is present on the system under a different name than one "
               "of those listed above, please open a GitHub issue.";
    // Every loader of the package reports its failure at this one place.
    rt::panic(message, rt::Location{"devbind/src/lib", 106, 5});
}

} // namespace devbind
