#include "devbind/tests/loader_calls.h"

#include <dlfcn.h>
#include <mutex>

extern "C" void* __real_dlopen(const char* name, int flags);
extern "C" int __real_dlclose(void* handle);

namespace devbind::testing {

namespace {
std::mutex recording;
}

LoaderCalls& loader_calls() {
    static LoaderCalls calls;
    return calls;
}

void* open_unrecorded(const char* name) {
    return __real_dlopen(name, RTLD_LAZY);
}

} // namespace devbind::testing

extern "C" void* __wrap_dlopen(const char* name, int flags) {
    void* handle = __real_dlopen(name, flags);
    std::lock_guard lock(devbind::testing::recording);
    devbind::testing::loader_calls().opened_names.emplace_back(name == nullptr ? "" : name);
    devbind::testing::loader_calls().opened_handles.push_back(handle);
    return handle;
}

extern "C" int __wrap_dlclose(void* handle) {
    {
        std::lock_guard lock(devbind::testing::recording);
        devbind::testing::loader_calls().closed_handles.push_back(handle);
    }
    return __real_dlclose(handle);
}
