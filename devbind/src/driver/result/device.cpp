/*
 * Initialises the driver and answers questions about devices. init has to succeed before the
 * device queries can, and get turns an ordinal into the handle that the per-device queries take.
 * The queries pass a local to the driver and return its value if the code is success.
 */
#include "devbind/src/driver/result/device.h"

#include "devbind/src/driver/sys/culib.h"
#include "devbind/src/utf8_lossy.h"
#include "rt/panic.h"

#include <algorithm>
#include <array>

namespace devbind::driver::result {

using sys::loaded::culib;

Result<void> init() {
    return to_result(culib().cuInit(0));
}

namespace device {

Result<sys::CUdevice> get(int ordinal) {
    sys::CUdevice device = 0;
    const sys::CUresult code = culib().cuDeviceGet(&device, ordinal);
    return to_result(code, device);
}

Result<int> get_count() {
    int count = 0;
    const sys::CUresult code = culib().cuDeviceGetCount(&count);
    return to_result(code, count);
}

Result<std::size_t> total_mem(sys::CUdevice device) {
    std::size_t bytes = 0;
    const sys::CUresult code = culib().cuDeviceTotalMem_v2(&bytes, device);
    return to_result(code, bytes);
}

Result<int> get_attribute(sys::CUdevice device, sys::CUdevice_attribute attribute) {
    int value = 0;
    const sys::CUresult code = culib().cuDeviceGetAttribute(&value, attribute, device);
    return to_result(code, value);
}

Result<std::string> get_name(sys::CUdevice device) {
    std::array<char, 128> buffer{};
    const sys::CUresult code =
        culib().cuDeviceGetName(buffer.data(), static_cast<int>(buffer.size()), device);
    // The code is checked before the buffer is read, so a failed call reports its error instead of
    // giving an empty name from the zeroed buffer.
    if (Result<void> called = to_result(code); called.is_err())
        return rt::Err(*called.err());
    // For a name of 8 bytes the zero is found at index 8, and the view below covers bytes 0 to 7.
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    if (end == buffer.end())
        rt::panic("No null byte was present", rt::Location::current());
    return rt::Ok(utf8_lossy(
        std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin()))));
}

Result<sys::CUuuid> get_uuid(sys::CUdevice device) {
    sys::CUuuid uuid{};
    const sys::CUresult code = culib().cuDeviceGetUuid(&uuid, device);
    return to_result(code, uuid);
}

} // namespace device

} // namespace devbind::driver::result
