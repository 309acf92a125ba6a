/*
 * Passes each memory request to the runtime and turns its status into a Result. Requests with an
 * output start from a null or zero local, which reaches the caller only on success. The async
 * forms take their order from the given stream, so success means the work was queued, not
 * finished.
 */
#include "devbind/src/runtime/result/memory.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result {

using namespace sys::loaded;

Result<void*> malloc_async(sys::cudaStream_t stream, std::size_t bytes) {
    void* address = nullptr;
    const sys::cudaError status = cudaMallocAsync(&address, bytes, stream);
    return to_result(status, address);
}

Result<void*> malloc_sync(std::size_t bytes) {
    void* address = nullptr;
    const sys::cudaError status = cudaMalloc(&address, bytes);
    return to_result(status, address);
}

Result<void> free_async(void* address, sys::cudaStream_t stream) {
    return to_result(cudaFreeAsync(address, stream));
}

Result<void> free_sync(void* address) {
    return to_result(cudaFree(address));
}

// The value fills single bytes: 1 over 8 bytes reads back as two 32-bit integers of 16843009.
Result<void> memset_d8_async(void* address, unsigned char value, std::size_t bytes,
                             sys::cudaStream_t stream) {
    return to_result(cudaMemsetAsync(address, value, bytes, stream));
}

Result<void> memset_d8_sync(void* address, unsigned char value, std::size_t bytes) {
    return to_result(cudaMemset(address, value, bytes));
}

Result<void> memcpy_dtod_async(void* destination, const void* source, std::size_t bytes,
                               sys::cudaStream_t stream) {
    // The direction is stated outright, so both addresses must be device memory; cudaMemcpyDefault
    // would have it inferred from the pointers.
    return to_result(
        cudaMemcpyAsync(destination, source, bytes, sys::cudaMemcpyDeviceToDevice, stream));
}

Result<void> memcpy_dtod_sync(void* destination, const void* source, std::size_t bytes) {
    return to_result(cudaMemcpy(destination, source, bytes, sys::cudaMemcpyDeviceToDevice));
}

Result<MemoryInfo> get_mem_info() {
    MemoryInfo info{0, 0};
    const sys::cudaError status = cudaMemGetInfo(&info.free_bytes, &info.total_bytes);
    return to_result(status, info);
}

} // namespace devbind::runtime::result
