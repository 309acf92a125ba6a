#pragma once
// GPU modules and the kernels in them.
#include "devbind/src/driver/result/conversion.h"

#include <string>

namespace devbind::driver::result::module {

// The owned texts are released when the call returns, whatever its result.
Result<sys::CUmodule> load(std::string file_name);
// `image`: a module image, or NUL-terminated module text.
Result<sys::CUmodule> load_data(const void* image);
Result<sys::CUfunction> get_function(sys::CUmodule module, std::string kernel_name);
Result<void> unload(sys::CUmodule module);

} // namespace devbind::driver::result::module
