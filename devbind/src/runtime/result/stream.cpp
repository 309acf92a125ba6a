/*
 * Wraps the runtime's stream calls so that each status comes back as a Result.
 */
#include "devbind/src/runtime/result/stream.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::stream {

using namespace sys::loaded;

// The handle starts null and is handed out only when the status is success, so a failed create
// gives the caller nothing to destroy.
Result<sys::cudaStream_t> create(unsigned int flags) {
    sys::cudaStream_t stream = nullptr;
    const sys::cudaError status = cudaStreamCreateWithFlags(&stream, flags);
    return to_result(status, stream);
}

Result<void> synchronize(sys::cudaStream_t stream) {
    return to_result(cudaStreamSynchronize(stream));
}

Result<void> destroy(sys::cudaStream_t stream) {
    return to_result(cudaStreamDestroy(stream));
}

Result<void> wait_event(sys::cudaStream_t stream, sys::cudaEvent_t event, unsigned int flags) {
    return to_result(cudaStreamWaitEvent(stream, event, flags));
}

} // namespace devbind::runtime::result::stream
