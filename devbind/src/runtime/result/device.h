#pragma once
// The runtime's current device and what it reports about devices.
#include "devbind/src/runtime/result/memory.h"
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::device {

Result<void> set(int ordinal);
Result<int> get();
// The whole record, as the runtime wrote it.
Result<sys::cudaDeviceProp> get_device_prop(int ordinal);
Result<int> get_count();
// Each asks the runtime on its own, passing null for the figure it does not return.
Result<std::size_t> total_mem();
Result<std::size_t> free_mem();
Result<int> get_attribute(int ordinal, sys::cudaDeviceAttr attribute);
Result<void> reset();
inline Result<void> free(void* address) {
    return free_sync(address);
}

} // namespace devbind::runtime::result::device
