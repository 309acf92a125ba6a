#include "devbind/src/driver/safe/unwrap.h"

namespace devbind::driver::safe {

void panic_unwrap_err(rt::Location where) {
    rt::panic("called `Result::unwrap()` on an `Err` value", where);
}

void panic_unwrap_none(rt::Location where) {
    rt::panic("called `Option::unwrap()` on a `None` value", where);
}

} // namespace devbind::driver::safe
