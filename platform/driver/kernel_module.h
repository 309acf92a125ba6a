#pragma once
// Modules of CPU kernels: shared libraries built with the kit, opened by path.
#include "platform/driver/driver_types.h"
#include "platform/driver/kit/kernel_abi.h"

#include <cstdint>
#include <map>
#include <string>

namespace standin {

struct Context;

struct Module {
    std::uintptr_t handle = 0;
    Context* context = nullptr;
    void* library = nullptr;
    std::string path;
    std::map<std::string, std::uintptr_t, std::less<>> functions; // looked up so far

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();
};

struct Function {
    std::uintptr_t handle = 0;
    std::uintptr_t module = 0;
    const qev_kernel_descriptor* descriptor = nullptr;
    int max_dynamic_shared_bytes = 48 * 1024;
    int preferred_carveout = -1;
    int cache_config = 0;
};

// Opens the kernel module at `path`: file not found (301) when there is no such file,
// invalid image (200) when it is no module of this kit.
CUresult open_kernel_module(const std::string& path, void** library);

// The descriptor of kernel `name` in an opened module, or null.
const qev_kernel_descriptor* find_kernel(void* library, const char* name);

} // namespace standin
