#pragma once
// Kernel attributes through the runtime. A kernel is named by its host-side address.
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::function {

Result<void> set_function_attribute(const void* function, sys::cudaFuncAttribute attribute,
                                    int value);
Result<sys::cudaFuncAttributes> get_function_attributes(const void* function);
Result<sys::cudaFunction_t> get_function_by_symbol(const void* symbol);
Result<void> set_function_cache_config(const void* function, sys::cudaFuncCache preference);

} // namespace devbind::runtime::result::function
