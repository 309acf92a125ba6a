/*
 * Ends in rt::panic with one fixed message, reported at `where`.
 */
#include "devbind/src/driver/safe/unwrap.h"

namespace devbind::driver::safe {

void panic_unwrap_err(rt::Location where) {
    rt::panic("called `Result::unwrap()` on an `Err` value", where);
}

} // namespace devbind::driver::safe
