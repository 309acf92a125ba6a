#pragma once
// Events: creation, recording, waiting, timing and release.
#include "devbind/src/driver/result/conversion.h"

namespace devbind::driver::result::event {

Result<sys::CUevent> create(sys::CUevent_flags flags);
Result<void> record(sys::CUevent event, sys::CUstream stream);
// Milliseconds from `start` to `end`.
Result<float> elapsed(sys::CUevent start, sys::CUevent end);
Result<void> query(sys::CUevent event);
Result<void> synchronize(sys::CUevent event);
Result<void> destroy(sys::CUevent event);

} // namespace devbind::driver::result::event
