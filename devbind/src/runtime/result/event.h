#pragma once
// Runtime events. The caller owns a created event and destroys it.
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::event {

Result<sys::cudaEvent_t> create(unsigned int flags);
Result<void> record(sys::cudaEvent_t event, sys::cudaStream_t stream);
// Milliseconds from `start` to `end`.
Result<float> elapsed(sys::cudaEvent_t start, sys::cudaEvent_t end);
Result<void> destroy(sys::cudaEvent_t event);

} // namespace devbind::runtime::result::event
