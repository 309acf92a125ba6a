/*
 * Asks the runtime for its own version and the driver's, each query giving the number on success
 * and the runtime's status on failure.
 */
#include "devbind/src/runtime/result/version.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::version {

Result<int> get() {
    int version = 0;
    const sys::cudaError status = sys::loaded::cudaRuntimeGetVersion(&version);
    return to_result(status, version);
}

Result<int> get_driver_version() {
    int version = 0;
    const sys::cudaError status = sys::loaded::cudaDriverGetVersion(&version);
    return to_result(status, version);
}

} // namespace devbind::runtime::result::version
