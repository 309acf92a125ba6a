#pragma once
// Primary contexts and the calling thread's current context.
#include "devbind/src/driver/result/conversion.h"

#include <optional>

namespace devbind::driver::result {

namespace primary_ctx {

Result<sys::CUcontext> retain(sys::CUdevice device);
Result<void> release(sys::CUdevice device);

} // namespace primary_ctx

namespace ctx {

Result<void> set_current(sys::CUcontext context);
// None when the thread has no current context; that is not a failure.
Result<std::optional<sys::CUcontext>> get_current();
Result<void> set_flags(unsigned int flags);
Result<void> synchronize();

} // namespace ctx

} // namespace devbind::driver::result
