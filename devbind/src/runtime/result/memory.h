#pragma once
// Device memory through the runtime: allocation, release, fills and device-to-device copies.
// None of it is checked against a context's device-memory limit or counted.
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result {

struct MemoryInfo {
    std::size_t free_bytes;
    std::size_t total_bytes;
};

Result<void*> malloc_async(sys::cudaStream_t stream, std::size_t bytes);
Result<void*> malloc_sync(std::size_t bytes);
Result<void> free_async(void* address, sys::cudaStream_t stream);
Result<void> free_sync(void* address);
inline Result<void> memory_free(void* address) {
    return free_sync(address);
}
Result<void> memset_d8_async(void* address, unsigned char value, std::size_t bytes,
                             sys::cudaStream_t stream);
Result<void> memset_d8_sync(void* address, unsigned char value, std::size_t bytes);
Result<void> memcpy_dtod_async(void* destination, const void* source, std::size_t bytes,
                               sys::cudaStream_t stream);
Result<void> memcpy_dtod_sync(void* destination, const void* source, std::size_t bytes);
// Free bytes first, total bytes second.
Result<MemoryInfo> get_mem_info();
inline Result<MemoryInfo> mem_get_info() {
    return get_mem_info();
}

} // namespace devbind::runtime::result
