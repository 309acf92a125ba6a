/*
 * Wraps the life of a runtime event: create it, record it in a stream, measure between two
 * recorded events, destroy it.
 */
#include "devbind/src/runtime/result/event.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::event {

using namespace sys::loaded;

Result<sys::cudaEvent_t> create(unsigned int flags) {
    sys::cudaEvent_t event = nullptr;
    const sys::cudaError status = cudaEventCreateWithFlags(&event, flags);
    return to_result(status, event);
}

Result<void> record(sys::cudaEvent_t event, sys::cudaStream_t stream) {
    // Recording is asynchronous: the event completes when the stream's earlier work does.
    return to_result(cudaEventRecord(event, stream));
}

Result<float> elapsed(sys::cudaEvent_t start, sys::cudaEvent_t end) {
    float milliseconds = 0;
    // Both events must have been recorded and completed, otherwise the runtime returns an error
    // status and no time.
    const sys::cudaError status = cudaEventElapsedTime(&milliseconds, start, end);
    return to_result(status, milliseconds);
}

Result<void> destroy(sys::cudaEvent_t event) {
    return to_result(cudaEventDestroy(event));
}

} // namespace devbind::runtime::result::event
