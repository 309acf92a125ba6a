#pragma once
// Runtime streams. The caller owns a created stream and destroys it.
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::stream {

Result<sys::cudaStream_t> create(unsigned int flags);
Result<void> synchronize(sys::cudaStream_t stream);
Result<void> destroy(sys::cudaStream_t stream);
Result<void> wait_event(sys::cudaStream_t stream, sys::cudaEvent_t event, unsigned int flags);

} // namespace devbind::runtime::result::stream
