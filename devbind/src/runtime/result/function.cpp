/*
 * Forwards each kernel request to the runtime and turns the returned status into a Result. The
 * queries fill a local that reaches the caller only on success.
 */
#include "devbind/src/runtime/result/function.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::function {

using namespace sys::loaded;

Result<void> set_function_attribute(const void* function, sys::cudaFuncAttribute attribute,
                                    int value) {
    return to_result(cudaFuncSetAttribute(function, attribute, value));
}

Result<sys::cudaFuncAttributes> get_function_attributes(const void* function) {
    sys::cudaFuncAttributes attributes{};
    const sys::cudaError status = cudaFuncGetAttributes(&attributes, function);
    return to_result(status, attributes);
}

// Maps the host-side address to a cudaFunction_t, which is the driver's own function type, so
// driver calls that take a function handle accept it too.
Result<sys::cudaFunction_t> get_function_by_symbol(const void* symbol) {
    sys::cudaFunction_t handle = nullptr;
    const sys::cudaError status = cudaGetFuncBySymbol(&handle, symbol);
    return to_result(status, handle);
}

Result<void> set_function_cache_config(const void* function, sys::cudaFuncCache preference) {
    return to_result(cudaFuncSetCacheConfig(function, preference));
}

} // namespace devbind::runtime::result::function
