/*
 * Brings memory exported by another interface into CUDA through a file descriptor. The order is
 * import, map a range to get a device address, free that address, then destroy the import.
 */
#include "devbind/src/runtime/result/external_memory.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::external_memory {

using namespace sys::loaded;

Result<sys::cudaExternalMemory_t> import_external_memory_opaque_fd(int fd, std::uint64_t size) {
    // Zeroed first, so the fields not set here, the flags among them, hold no stray values.
    sys::cudaExternalMemoryHandleDesc description{};
    description.type = sys::cudaExternalMemoryHandleTypeOpaqueFd;
    description.handle.fd = fd;
    description.size = size;
    sys::cudaExternalMemory_t external = nullptr;
    // A successful import hands the descriptor to the driver, and the caller must not use or close
    // it; after a failure it is still the caller's.
    const sys::cudaError status = cudaImportExternalMemory(&external, &description);
    return to_result(status, external);
}

Result<void> destroy_external_memory(sys::cudaExternalMemory_t external) {
    return to_result(cudaDestroyExternalMemory(external));
}

Result<void*> get_mapped_buffer(sys::cudaExternalMemory_t external, std::uint64_t offset,
                                std::uint64_t size) {
    sys::cudaExternalMemoryBufferDesc description{};
    description.offset = offset;
    description.size = size;
    void* address = nullptr;
    // The range from offset to offset plus size must lie within the size given at import.
    const sys::cudaError status =
        cudaExternalMemoryGetMappedBuffer(&address, external, &description);
    return to_result(status, address);
}

} // namespace devbind::runtime::result::external_memory
