#pragma once
// Driver initialisation and device queries.
#include "devbind/src/driver/result/conversion.h"

#include <string>

namespace devbind::driver::result {

// cuInit with flags 0.
Result<void> init();

namespace device {

Result<sys::CUdevice> get(int ordinal);
Result<int> get_count();
Result<std::size_t> total_mem(sys::CUdevice device);
Result<int> get_attribute(sys::CUdevice device, sys::CUdevice_attribute attribute);
// The name as text: the bytes up to the first zero of a 128-byte buffer, ill-formed UTF-8
// replaced. A name that fills all 128 bytes without a zero is an unrecoverable failure.
Result<std::string> get_name(sys::CUdevice device);
Result<sys::CUuuid> get_uuid(sys::CUdevice device);

} // namespace device

} // namespace devbind::driver::result
