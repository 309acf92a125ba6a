#pragma once
// Programs of the run-time compiler: creation, release, and reading back the module text and
// the log. The caller owns a created handle and destroys it.
#include "devbind/src/nvrtc/result/nvrtc_error.h"

#include <vector>

namespace devbind::nvrtc::result {

// `source` and `name` (may be null) must outlive the program; no headers.
Result<sys::nvrtcProgram> create_program(const char* source, const char* name);
// Destroys a copy of the handle; the caller's handle must not be used after success.
Result<void> destroy_program(sys::nvrtcProgram program);
// The whole buffer the compiler filled, of exactly the size it reported.
Result<std::vector<char>> get_ptx(sys::nvrtcProgram program);
Result<std::vector<char>> get_program_log(sys::nvrtcProgram program);

} // namespace devbind::nvrtc::result
