#pragma once
// Records what the binding asks of the dynamic loader. Test executables that link this are
// linked with --wrap=dlopen,--wrap=dlclose, so the binding's calls come here first. Every test
// starts with an empty record and no refused names.
#include <string>
#include <vector>

namespace devbind::testing {

struct LoaderCalls {
    std::vector<std::string> opened_names; // every dlopen, in order
    std::vector<void*> opened_handles;     // its result (null when it failed)
    std::vector<void*> closed_handles;     // every dlclose, in order
};

LoaderCalls& loader_calls();

// Opens without being recorded, e.g. to reach a fixture's state.
void* open_unrecorded(const char* name);

// For the rest of the test, an open of any of `names` fails as if no such file existed: for a
// library that the machine may have installed where the dynamic loader always finds it.
void refuse_names(const std::vector<std::string>& names);

} // namespace devbind::testing
