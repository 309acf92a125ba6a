/*
 * Hands an opaque file descriptor to the driver as external memory, maps a byte range of it to a
 * device address, and releases the import. The handle made by the import is what the mapping and
 * the release take, so the import comes first and the release last. Each description lives on the
 * stack for a single driver call.
 */
#include "devbind/src/driver/result/external_memory.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result::external_memory {

using sys::loaded::culib;

Result<sys::CUexternalMemory> import_external_memory_opaque_fd(int fd, std::uint64_t size) {
    sys::CUDA_EXTERNAL_MEMORY_HANDLE_DESC description{}; // flags and reserved words 0
    // The type tells the driver which member of the handle union to read, here `fd`.
    description.type = sys::CU_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD;
    description.handle.fd = fd;
    description.size = size;
    sys::CUexternalMemory memory = nullptr;
    const sys::CUresult code = culib().cuImportExternalMemory(&memory, &description);
    return to_result(code, memory);
}

Result<void> destroy_external_memory(sys::CUexternalMemory memory) {
    return to_result(culib().cuDestroyExternalMemory(memory));
}

Result<sys::CUdeviceptr> get_mapped_buffer(sys::CUexternalMemory memory, std::uint64_t offset,
                                           std::uint64_t size) {
    sys::CUDA_EXTERNAL_MEMORY_BUFFER_DESC description{}; // flags and reserved words 0
    description.offset = offset;
    description.size = size;
    sys::CUdeviceptr address = 0;
    const sys::CUresult code =
        culib().cuExternalMemoryGetMappedBuffer(&address, memory, &description);
    return to_result(code, address);
}

} // namespace devbind::driver::result::external_memory
