#pragma once
// Integer division and indexing where C++ leaves the bad cases undefined: here each one is an
// unrecoverable failure raised at the caller's place.
#include "rt/panic.h"

#include <concepts>
#include <cstddef>
#include <iterator>
#include <limits>

namespace rt {

[[noreturn]] void panic_divide_by_zero(Location where);
[[noreturn]] void panic_divide_overflow(Location where);
[[noreturn]] void panic_remainder_by_zero(Location where);
[[noreturn]] void panic_remainder_overflow(Location where);
[[noreturn]] void panic_index_out_of_bounds(std::size_t index, std::size_t length, Location where);

// Raises the failure for the one of the two undefined cases that `dividend` and `divisor` hit.
template <std::integral T>
constexpr void check_division(T dividend, T divisor, void (*on_zero)(Location),
                              void (*on_overflow)(Location), Location where) {
    if (divisor == 0)
        on_zero(where);
    if constexpr (std::is_signed_v<T>) {
        if (divisor == -1 && dividend == std::numeric_limits<T>::min())
            on_overflow(where);
    }
}

template <std::integral T>
constexpr T checked_div(T dividend, T divisor, Location where = Location::current()) {
    check_division(dividend, divisor, panic_divide_by_zero, panic_divide_overflow, where);
    return dividend / divisor;
}

template <std::integral T>
constexpr T checked_rem(T dividend, T divisor, Location where = Location::current()) {
    check_division(dividend, divisor, panic_remainder_by_zero, panic_remainder_overflow, where);
    return dividend % divisor;
}

// Element `index` of anything with a size and an index operator (vectors, arrays, spans).
template <class Sequence>
constexpr decltype(auto) checked_index(Sequence&& sequence, std::size_t index,
                                       Location where = Location::current()) {
    const std::size_t length = std::size(sequence);
    if (index >= length)
        panic_index_out_of_bounds(index, length, where);
    return sequence[index];
}

} // namespace rt
