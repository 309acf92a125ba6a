/*
 * Raises the failures of unwrapping at the caller's place; an unwrapped error adds its own
 * description to the message, and none of these functions returns.
 */
#include "rt/result.h"

namespace rt {

void panic_unwrap_err(std::string_view description, Location where) {
    std::string message = "called `Result::unwrap()` on an `Err` value: ";
    message += description;
    panic(message, where);
}

void panic_unwrap_none(Location where) {
    panic("called `Option::unwrap()` on a `None` value", where);
}

void panic_unwrap_err_on_ok(Location where) {
    panic("called `Result::unwrap_err()` on an `Ok` value", where);
}

} // namespace rt
