/*
 * Loads shared libraries as kernel modules and finds kernels in them by prefixed symbol name. A
 * descriptor lives inside its library, so it must not be used once Module's destructor has closed
 * that library.
 */
#include "platform/driver/kernel_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace standin {

Module::~Module() {
    if (library)
        dlclose(library);
}

CUresult open_kernel_module(const std::string& path, void** library) {
    struct stat info {};
    // dlopen reports every failure alike, so stat first sets a missing file (301) apart from one
    // that cannot be loaded (200).
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return CUDA_ERROR_FILE_NOT_FOUND;
    void* opened = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!opened)
        return CUDA_ERROR_INVALID_IMAGE;
    const auto* version = static_cast<const std::uint32_t*>(dlsym(opened, QEV_KERNEL_ABI_SYMBOL));
    if (!version || *version != QEV_KERNEL_ABI_VERSION) {
        dlclose(opened);
        return CUDA_ERROR_INVALID_IMAGE;
    }
    *library = opened;
    return CUDA_SUCCESS;
}

const qev_kernel_descriptor* find_kernel(void* library, const char* name) {
    const std::string symbol = std::string(QEV_KERNEL_SYMBOL_PREFIX) + name;
    const auto* descriptor =
        static_cast<const qev_kernel_descriptor*>(dlsym(library, symbol.c_str()));
    if (!descriptor || descriptor->abi_version != QEV_KERNEL_ABI_VERSION)
        return nullptr;
    return descriptor;
}

} // namespace standin
