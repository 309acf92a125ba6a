/*
 * Builds the message for each failed check and hands it to `panic` with the caller's place, so the
 * report points at the faulty operation. None of these functions returns, because `panic` throws.
 */
#include "rt/checked.h"

#include <string>

namespace rt {

void panic_divide_by_zero(Location where) {
    panic("attempt to divide by zero", where);
}

void panic_divide_overflow(Location where) {
    panic("attempt to divide with overflow", where);
}

void panic_remainder_by_zero(Location where) {
    panic("attempt to calculate the remainder with a divisor of zero", where);
}

void panic_remainder_overflow(Location where) {
    panic("attempt to calculate the remainder with overflow", where);
}

// The message gives the length first, the reverse of the parameter order.
void panic_index_out_of_bounds(std::size_t index, std::size_t length, Location where) {
    panic("index out of bounds: the len is " + std::to_string(length) + " but the index is " +
              std::to_string(index),
          where);
}

} // namespace rt
