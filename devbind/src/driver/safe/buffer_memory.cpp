/*
 * Chooses between the stream-ordered and the plain free of a device address by asking the stream's
 * context whether it supports async allocation.
 */
#include "devbind/src/driver/safe/buffer_memory.h"

#include "devbind/src/driver/result/memory.h"

namespace devbind::driver::safe {

Result<void> free_buffer_memory(const CudaStream& stream, sys::CUdeviceptr address) {
    if (stream.context()->async_alloc_supported()) {
        return result::free_async(address, stream.driver_stream());
    }
    return result::memory_free(address);
}

} // namespace devbind::driver::safe
