/*
 * Creates, waits for and destroys streams, queues event waits and host callbacks on them, and
 * brackets stream capture. Between `begin_capture` and `end_capture` the driver records the work
 * queued on the stream into a graph instead of running it; `end_capture` hands that graph to the
 * caller, who must destroy it.
 */
#include "devbind/src/driver/result/stream.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result::stream {

using sys::loaded::culib;

Result<sys::CUstream> create(sys::CUstream_flags kind) {
    sys::CUstream stream = nullptr;
    const sys::CUresult code = culib().cuStreamCreate(&stream, kind);
    return to_result(code, stream);
}

Result<void> synchronize(sys::CUstream stream) {
    return to_result(culib().cuStreamSynchronize(stream));
}

Result<void> destroy(sys::CUstream stream) {
    return to_result(culib().cuStreamDestroy_v2(stream));
}

Result<void> wait_event(sys::CUstream stream, sys::CUevent event, unsigned int flags) {
    return to_result(culib().cuStreamWaitEvent(stream, event, flags));
}

Result<void> attach_mem_async(sys::CUstream stream, sys::CUdeviceptr address, std::size_t bytes,
                              unsigned int flags) {
    return to_result(culib().cuStreamAttachMemAsync(stream, address, bytes, flags));
}

// Just the pointer `user_data` is handed over, so what it points to must stay alive until the
// callback has run.
Result<void> launch_host_function(sys::CUstream stream, sys::CUhostFn function, void* user_data) {
    return to_result(culib().cuLaunchHostFunc(stream, function, user_data));
}

Result<void> begin_capture(sys::CUstream stream, sys::CUstreamCaptureMode mode) {
    return to_result(culib().cuStreamBeginCapture_v2(stream, mode));
}

Result<sys::CUgraph> end_capture(sys::CUstream stream) {
    sys::CUgraph graph = nullptr;
    const sys::CUresult code = culib().cuStreamEndCapture(stream, &graph);
    return to_result(code, graph);
}

Result<sys::CUstreamCaptureStatus> is_capturing(sys::CUstream stream) {
    // Starts as "not capturing", a valid enumerator, so the local is defined even if the call
    // fails.
    sys::CUstreamCaptureStatus status = sys::CU_STREAM_CAPTURE_STATUS_NONE;
    const sys::CUresult code = culib().cuStreamIsCapturing(stream, &status);
    return to_result(code, status);
}

} // namespace devbind::driver::result::stream
