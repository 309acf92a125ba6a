#pragma once
// The release of a device buffer's memory. The binding's own code, not expanded where buffers
// are used.
#include "devbind/src/driver/safe/core/stream.h"

namespace devbind::driver::safe {

// Frees `address` as its context allocates: stream-ordered on `stream` where the device has
// memory pools; otherwise with the plain free, which waits for the device to be done with the
// memory, as without the pools the driver has no stream-ordered free either.
Result<void> free_buffer_memory(const CudaStream& stream, sys::CUdeviceptr address);

} // namespace devbind::driver::safe
