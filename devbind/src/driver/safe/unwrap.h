#pragma once
// The unrecoverable failures of a failed unwrap, with the runtime's texts. The location defaults
// to the caller's, so that the failure report names the place that unwrapped.
#include "rt/panic.h"

namespace devbind::driver::safe {

// An error value where a value was required.
[[noreturn]] void panic_unwrap_err(rt::Location where = {__builtin_FILE(), __builtin_LINE(),
                                                         __builtin_COLUMN()});

// No value where a value was required.
[[noreturn]] void panic_unwrap_none(rt::Location where = {__builtin_FILE(), __builtin_LINE(),
                                                          __builtin_COLUMN()});

} // namespace devbind::driver::safe
