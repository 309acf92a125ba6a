/*
 * Declares the memory calls as free functions over raw device addresses and host pointers, with
 * failures reported through `Result`. Nothing here owns memory: the caller keeps the address and
 * has to free it. The async functions take the stream on which the driver orders them, and their
 * success means that the work was accepted, not that it has finished.
 */
#pragma once
// Device, managed and host memory: allocation, release, advice, prefetch, fills and copies.
// Counts are bytes throughout.
#include "devbind/src/driver/result/conversion.h"

namespace devbind::driver::result {

// Both figures come from a single driver call. `free_bytes` is a snapshot that another allocation
// may outdate at once.
struct MemoryInfo {
    std::size_t free_bytes;
    std::size_t total_bytes;
};

Result<sys::CUdeviceptr> malloc_async(sys::CUstream stream, std::size_t bytes);
Result<sys::CUdeviceptr> malloc_sync(std::size_t bytes);
Result<sys::CUdeviceptr> malloc_managed(std::size_t bytes, unsigned int flags);
Result<void*> malloc_host(std::size_t bytes, unsigned int flags);
Result<void> free_host(void* host);
Result<void> mem_advise(sys::CUdeviceptr address, std::size_t bytes, sys::CUmem_advise advice,
                        sys::CUmemLocation location);
// With flags 0.
Result<void> mem_prefetch_async(sys::CUdeviceptr address, std::size_t bytes,
                                sys::CUmemLocation location, sys::CUstream stream);
Result<void> free_async(sys::CUdeviceptr address, sys::CUstream stream);
Result<void> memory_free(sys::CUdeviceptr address);
Result<void> memset_d8_async(sys::CUdeviceptr address, unsigned char value, std::size_t bytes,
                             sys::CUstream stream);
Result<void> memset_d8_sync(sys::CUdeviceptr address, unsigned char value, std::size_t bytes);
Result<void> memcpy_dtod_async(sys::CUdeviceptr destination, sys::CUdeviceptr source,
                               std::size_t bytes, sys::CUstream stream);
Result<void> memcpy_dtod_sync(sys::CUdeviceptr destination, sys::CUdeviceptr source,
                              std::size_t bytes);
Result<MemoryInfo> mem_get_info();

} // namespace devbind::driver::result
