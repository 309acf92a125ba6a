/*
 * Allocates, frees, advises, prefetches, fills and copies memory, with one driver call per
 * function. The async forms are queued on the given stream and ordered with its other work; the
 * rest take no stream. Allocations and the memory query write into a local, which `to_result`
 * receives with the status code. Memory must go back through a release that fits its allocation:
 * `free_host` for `malloc_host`, `memory_free` or `free_async` for device addresses.
 */
#include "devbind/src/driver/result/memory.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result {

using sys::loaded::culib;

Result<sys::CUdeviceptr> malloc_async(sys::CUstream stream, std::size_t bytes) {
    // Starts as 0, the null device address, so that the local has a defined value when `to_result`
    // receives it after a failed call.
    sys::CUdeviceptr address = 0;
    const sys::CUresult code = culib().cuMemAllocAsync(&address, bytes, stream);
    return to_result(code, address);
}

Result<sys::CUdeviceptr> malloc_sync(std::size_t bytes) {
    sys::CUdeviceptr address = 0;
    const sys::CUresult code = culib().cuMemAlloc_v2(&address, bytes);
    return to_result(code, address);
}

Result<sys::CUdeviceptr> malloc_managed(std::size_t bytes, unsigned int flags) {
    sys::CUdeviceptr address = 0;
    const sys::CUresult code = culib().cuMemAllocManaged(&address, bytes, flags);
    return to_result(code, address);
}

Result<void*> malloc_host(std::size_t bytes, unsigned int flags) {
    void* host = nullptr;
    const sys::CUresult code = culib().cuMemHostAlloc(&host, bytes, flags);
    return to_result(code, host);
}

Result<void> free_host(void* host) {
    return to_result(culib().cuMemFreeHost(host));
}

Result<void> mem_advise(sys::CUdeviceptr address, std::size_t bytes, sys::CUmem_advise advice,
                        sys::CUmemLocation location) {
    return to_result(culib().cuMemAdvise_v2(address, bytes, advice, location));
}

Result<void> mem_prefetch_async(sys::CUdeviceptr address, std::size_t bytes,
                                sys::CUmemLocation location, sys::CUstream stream) {
    return to_result(culib().cuMemPrefetchAsync_v2(address, bytes, location, 0, stream));
}

Result<void> free_async(sys::CUdeviceptr address, sys::CUstream stream) {
    return to_result(culib().cuMemFreeAsync(address, stream));
}

Result<void> memory_free(sys::CUdeviceptr address) {
    return to_result(culib().cuMemFree_v2(address));
}

// The fill unit is one byte, so the driver's element count equals `bytes`: filling 256 four-byte
// floats takes 1024 here.
Result<void> memset_d8_async(sys::CUdeviceptr address, unsigned char value, std::size_t bytes,
                             sys::CUstream stream) {
    return to_result(culib().cuMemsetD8Async(address, value, bytes, stream));
}

Result<void> memset_d8_sync(sys::CUdeviceptr address, unsigned char value, std::size_t bytes) {
    return to_result(culib().cuMemsetD8_v2(address, value, bytes));
}

Result<void> memcpy_dtod_async(sys::CUdeviceptr destination, sys::CUdeviceptr source,
                               std::size_t bytes, sys::CUstream stream) {
    return to_result(culib().cuMemcpyDtoDAsync_v2(destination, source, bytes, stream));
}

Result<void> memcpy_dtod_sync(sys::CUdeviceptr destination, sys::CUdeviceptr source,
                              std::size_t bytes) {
    return to_result(culib().cuMemcpyDtoD_v2(destination, source, bytes));
}

// The figures are for the device of the context current on the calling thread, so that context
// must be bound first.
Result<MemoryInfo> mem_get_info() {
    MemoryInfo info{0, 0};
    const sys::CUresult code = culib().cuMemGetInfo_v2(&info.free_bytes, &info.total_bytes);
    return to_result(code, info);
}

} // namespace devbind::driver::result
