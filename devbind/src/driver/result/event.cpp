/*
 * Wraps driver events, from creation through recording on a stream to timing, waiting and
 * destruction. Results come from to_result, so a driver code other than success is an error.
 */
#include "devbind/src/driver/result/event.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result::event {

using sys::loaded::culib;

Result<sys::CUevent> create(sys::CUevent_flags flags) {
    sys::CUevent event = nullptr;
    const sys::CUresult code = culib().cuEventCreate(&event, flags);
    return to_result(code, event);
}

Result<void> record(sys::CUevent event, sys::CUstream stream) {
    return to_result(culib().cuEventRecord(event, stream));
}

// Gives milliseconds from start to end; both events must have been recorded and have completed.
Result<float> elapsed(sys::CUevent start, sys::CUevent end) {
    float milliseconds = 0.0F;
    const sys::CUresult code = culib().cuEventElapsedTime(&milliseconds, start, end);
    return to_result(code, milliseconds);
}

// A pending event comes back as CUDA_ERROR_NOT_READY in the error, so an error here need not mean
// a fault.
Result<void> query(sys::CUevent event) {
    return to_result(culib().cuEventQuery(event));
}

Result<void> synchronize(sys::CUevent event) {
    return to_result(culib().cuEventSynchronize(event));
}

Result<void> destroy(sys::CUevent event) {
    return to_result(culib().cuEventDestroy_v2(event));
}

} // namespace devbind::driver::result::event
