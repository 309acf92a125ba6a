#pragma once
// The integer a caller passed for an enumeration. A C caller may pass any value, and reading an
// out-of-range enumeration directly is undefined in C++, so its bytes are read instead.
#include <cstring>
#include <type_traits>

namespace standin {

template <class E>
std::underlying_type_t<E> raw_value(const E& value) {
    std::underlying_type_t<E> raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

} // namespace standin
