#pragma once
// A number on a command line: all of the text, in decimal, within the type's range.
#include <charconv>
#include <cstring>

namespace qev::host {

template <class Number>
bool read_number(const char* text, Number& number) {
    const char* end = text + std::strlen(text);
    const auto parsed = std::from_chars(text, end, number);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

} // namespace qev::host
