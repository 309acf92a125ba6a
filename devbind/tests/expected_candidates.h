#pragma once
// The file names a library loader tries, in order, and the failure text when none opens.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace devbind::testing {

// The 13 names of each base name, base name after base name.
inline std::vector<std::string> expected_candidates(std::initializer_list<std::string_view> bases) {
    std::vector<std::string> names;
    for (std::string_view base : bases) {
        for (const char* form :
             {"lib%.so", "lib%64.so", "lib%64_12.so", "lib%64_126.so", "lib%64_126_0.so",
              "lib%64_120_6.so", "lib%64_10.so", "lib%64_120_0.so", "lib%64_9.so", "lib%.so.12",
              "lib%.so.11", "lib%.so.10", "lib%.so.1"}) {
            std::string name = form;
            name.replace(name.find('%'), 1, base);
            names.push_back(name);
        }
    }
    return names;
}

// The 26 names the driver loader tries.
inline std::vector<std::string> expected_driver_candidates() {
    return expected_candidates({"cuda", "nvcuda"});
}

// The message of the unrecoverable failure when none of `names` opens.
inline std::string no_library_message(std::string_view base,
                                      const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    return "Unable to dynamically load the \"" + std::string(base) +
           "\" shared library - searched for library names: [" + list +
           "]. Ensure that `LD_LIBRARY_PATH` has the correct path to the installed library. If the "
           "shared library is present on the system under a different name than one of those "
           "listed above, please open a GitHub issue.";
}

} // namespace devbind::testing
