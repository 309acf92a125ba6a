/*
 * Wraps the driver calls that hold a device's primary context and that act on the calling thread's
 * current one, turning codes into Results. The driver counts retains, so a retain needs a matching
 * release.
 */
#include "devbind/src/driver/result/context.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result {

using sys::loaded::culib;

namespace primary_ctx {

Result<sys::CUcontext> retain(sys::CUdevice device) {
    sys::CUcontext context = nullptr;
    const sys::CUresult code = culib().cuDevicePrimaryCtxRetain(&context, device);
    return to_result(code, context);
}

Result<void> release(sys::CUdevice device) {
    return to_result(culib().cuDevicePrimaryCtxRelease_v2(device));
}

} // namespace primary_ctx

namespace ctx {

Result<void> set_current(sys::CUcontext context) {
    return to_result(culib().cuCtxSetCurrent(context));
}

Result<std::optional<sys::CUcontext>> get_current() {
    sys::CUcontext context = nullptr;
    const sys::CUresult code = culib().cuCtxGetCurrent(&context);
    std::optional<sys::CUcontext> current;
    // A null handle becomes an empty optional; the code is judged separately below, so a failed
    // call still returns its error.
    if (context != nullptr)
        current = context;
    return to_result(code, current);
}

Result<void> set_flags(unsigned int flags) {
    return to_result(culib().cuCtxSetFlags(flags));
}

Result<void> synchronize() {
    return to_result(culib().cuCtxSynchronize());
}

} // namespace ctx

} // namespace devbind::driver::result
