#pragma once
// The run-time compiler's C types as this binding declares them: the program handle and the
// status with its 13 published values.
#include <cstddef>

namespace devbind::nvrtc::sys {

using std::size_t;

struct _nvrtcProgram;
using nvrtcProgram = _nvrtcProgram*;

enum nvrtcResult : unsigned int {
#define DEVBIND_NVRTC_STATUS(name, value) name = value,
#include "devbind/src/nvrtc/sys/status_values.def"
};

// The published name of `status`, or null for a value outside the 13.
const char* status_name(nvrtcResult status) noexcept;

} // namespace devbind::nvrtc::sys
