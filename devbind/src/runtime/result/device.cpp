/*
 * Wraps the runtime's device calls, turning each status into a result. Queries hand the runtime a
 * local to fill and pass it to to_result with the status; the locals start at zero, so they hold a
 * defined value even if the call fails.
 */
#include "devbind/src/runtime/result/device.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::device {

using namespace sys::loaded;

Result<void> set(int ordinal) {
    // The runtime keeps the current device per host thread, so other threads are not affected.
    return to_result(cudaSetDevice(ordinal));
}

Result<int> get() {
    int ordinal = 0;
    const sys::cudaError status = cudaGetDevice(&ordinal);
    return to_result(status, ordinal);
}

Result<sys::cudaDeviceProp> get_device_prop(int ordinal) {
    sys::cudaDeviceProp properties{};
    const sys::cudaError status = cudaGetDeviceProperties_v2(&properties, ordinal);
    return to_result(status, properties);
}

Result<int> get_count() {
    int count = 0;
    const sys::cudaError status = cudaGetDeviceCount(&count);
    return to_result(status, count);
}

Result<std::size_t> total_mem() {
    std::size_t total = 0;
    // These figures are for the current device, so set decides which one is measured.
    const sys::cudaError status = cudaMemGetInfo(nullptr, &total);
    return to_result(status, total);
}

Result<std::size_t> free_mem() {
    std::size_t free = 0;
    const sys::cudaError status = cudaMemGetInfo(&free, nullptr);
    return to_result(status, free);
}

Result<int> get_attribute(int ordinal, sys::cudaDeviceAttr attribute) {
    int value = 0;
    // The runtime takes the attribute before the ordinal, the reverse of this function's
    // parameters.
    const sys::cudaError status = cudaDeviceGetAttribute(&value, attribute, ordinal);
    return to_result(status, value);
}

Result<void> reset() {
    // Destroys the process's allocations and state on the current device, so earlier pointers,
    // streams and events must not be used afterwards.
    return to_result(cudaDeviceReset());
}

} // namespace devbind::runtime::result::device
