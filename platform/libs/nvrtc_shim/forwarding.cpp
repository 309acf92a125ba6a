// Each entry point of the binding's table, forwarded to the same name in the vendor's library,
// or, for a name the installed release no longer has, to the name that replaced it.
#include "devbind/src/nvrtc/sys/types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

using namespace devbind::nvrtc::sys;

namespace {

// The vendor's library, opened at the first call and kept for the life of the process.
void* vendor_library() {
    static void* const library = [] {
        void* opened = dlopen(QEV_VENDOR_NVRTC, RTLD_NOW | RTLD_LOCAL);
        if (!opened) {
            std::fprintf(stderr, "nvrtc shim: cannot open %s: %s\n", QEV_VENDOR_NVRTC, dlerror());
            std::abort();
        }
        return opened;
    }();
    return library;
}

// The names that later releases replaced: the module's intermediate form kept its meaning under
// the new name.
const char* successor(const char* name) {
    if (std::strcmp(name, "nvrtcGetNVVM") == 0)
        return "nvrtcGetLTOIR";
    if (std::strcmp(name, "nvrtcGetNVVMSize") == 0)
        return "nvrtcGetLTOIRSize";
    return nullptr;
}

void* vendor_entry(const char* name) {
    void* entry = dlsym(vendor_library(), name);
    if (!entry && successor(name))
        entry = dlsym(vendor_library(), successor(name));
    if (!entry) {
        std::fprintf(stderr, "nvrtc shim: the vendor's library has no %s\n", name);
        std::abort();
    }
    return entry;
}

} // namespace

#define DEVBIND_NVRTC_ENTRY(name, result, params, args)                                            \
    extern "C" result name params {                                                                \
        static auto* const forward = reinterpret_cast<result(*) params>(vendor_entry(#name));      \
        return forward args;                                                                       \
    }
#include "devbind/src/nvrtc/sys/entry_points.def"
