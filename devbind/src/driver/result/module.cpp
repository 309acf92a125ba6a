/*
 * Loads modules from a file or from memory, looks up kernels by name and unloads modules. A
 * function handle belongs to its module and must not be used after `unload`.
 */
#include "devbind/src/driver/result/module.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result::module {

using sys::loaded::culib;

Result<sys::CUmodule> load(std::string file_name) {
    sys::CUmodule module = nullptr;
    const sys::CUresult code = culib().cuModuleLoad(&module, file_name.c_str());
    return to_result(code, module);
}

// No size is passed: the driver finds the end from the image itself, or from the NUL of module
// text.
Result<sys::CUmodule> load_data(const void* image) {
    sys::CUmodule module = nullptr;
    const sys::CUresult code = culib().cuModuleLoadData(&module, image);
    return to_result(code, module);
}

Result<sys::CUfunction> get_function(sys::CUmodule module, std::string kernel_name) {
    sys::CUfunction function = nullptr;
    const sys::CUresult code = culib().cuModuleGetFunction(&function, module, kernel_name.c_str());
    return to_result(code, function);
}

Result<void> unload(sys::CUmodule module) {
    return to_result(culib().cuModuleUnload(module));
}

} // namespace devbind::driver::result::module
