#pragma once
// Memory imported from outside the driver through an opaque file descriptor.
#include "devbind/src/driver/result/conversion.h"

#include <cstdint>

namespace devbind::driver::result::external_memory {

Result<sys::CUexternalMemory> import_external_memory_opaque_fd(int fd, std::uint64_t size);
Result<void> destroy_external_memory(sys::CUexternalMemory memory);
Result<sys::CUdeviceptr> get_mapped_buffer(sys::CUexternalMemory memory, std::uint64_t offset,
                                           std::uint64_t size);

} // namespace devbind::driver::result::external_memory
