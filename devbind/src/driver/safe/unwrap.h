#pragma once
// The unrecoverable failure of unwrapping an error whose value the report does not show (a NUL
// byte in a text bound for the driver, a poisoned lock). The location defaults to the caller's.
#include "rt/panic.h"

namespace devbind::driver::safe {

[[noreturn]] void panic_unwrap_err(rt::Location where = rt::Location::current());

} // namespace devbind::driver::safe
