#pragma once
// A fixture object opened with the platform's loader for the length of a test.
#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace qev::metering::testing {

class SharedObject {
public:
    explicit SharedObject(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    ~SharedObject() { dlclose(handle_); }
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // A data symbol: `T` is its type. A function symbol: `T` is its function type.
    template <typename T>
    T& get(const char* name) const {
        void* address = dlsym(handle_, name);
        if (!address)
            throw std::runtime_error(std::string("dlsym: ") + name);
        return *reinterpret_cast<T*>(address);
    }

private:
    void* handle_;
};

} // namespace qev::metering::testing
