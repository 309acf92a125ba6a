/*
 * Declares the stream calls over raw handles that the caller owns and must destroy.
 * `begin_capture` and `end_capture` work as a pair, and the graph from the second can go on to
 * `graph::instantiate`.
 */
#pragma once
// Streams, host callbacks on streams, and stream capture.
#include "devbind/src/driver/result/conversion.h"

namespace devbind::driver::result::stream {

Result<sys::CUstream> create(sys::CUstream_flags kind);
Result<void> synchronize(sys::CUstream stream);
Result<void> destroy(sys::CUstream stream);
// Makes later work on `stream` wait for `event`, without blocking the calling thread.
Result<void> wait_event(sys::CUstream stream, sys::CUevent event, unsigned int flags);
Result<void> attach_mem_async(sys::CUstream stream, sys::CUdeviceptr address, std::size_t bytes,
                              unsigned int flags);
Result<void> launch_host_function(sys::CUstream stream, sys::CUhostFn function, void* user_data);
Result<void> begin_capture(sys::CUstream stream, sys::CUstreamCaptureMode mode);
Result<sys::CUgraph> end_capture(sys::CUstream stream);
Result<sys::CUstreamCaptureStatus> is_capturing(sys::CUstream stream);

} // namespace devbind::driver::result::stream
