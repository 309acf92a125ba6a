#pragma once
// Every entry point of the stand-in as a typed function pointer, looked up by name in the
// opened library: generated from the binding's list like the library's own exports.
#include "platform/driver/driver_types.h"

#include <dlfcn.h>
#include <string>

namespace standin {

struct DriverApi {
#define DEVBIND_DRIVER_ENTRY(name, result, params, args) result(*name) params = nullptr;
#include "devbind/src/driver/sys/entry_points.def"

    // Looks every name up; gives the first that is missing, or "".
    std::string load(void* library) {
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                \
    if (!name)                                                                                     \
        return #name;
#include "devbind/src/driver/sys/entry_points.def"
        return "";
    }
};

} // namespace standin
