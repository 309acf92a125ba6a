#pragma once
// The runtime's and the driver's version numbers, as the runtime reports them.
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::version {

Result<int> get();
inline Result<int> get_runtime_version() {
    return get();
}
Result<int> get_driver_version();

} // namespace devbind::runtime::result::version
