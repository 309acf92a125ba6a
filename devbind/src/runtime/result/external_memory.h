#pragma once
// Memory of another API imported through an opaque file descriptor, and buffers mapped from it.
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::external_memory {

Result<sys::cudaExternalMemory_t> import_external_memory_opaque_fd(int fd, std::uint64_t size);
Result<void> destroy_external_memory(sys::cudaExternalMemory_t external);
// The device address of `size` bytes at `offset` of the imported memory.
Result<void*> get_mapped_buffer(sys::cudaExternalMemory_t external, std::uint64_t offset,
                                std::uint64_t size);

} // namespace devbind::runtime::result::external_memory
