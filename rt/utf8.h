#pragma once
// UTF-8 as the text types of the system require it: shortest forms only, no surrogates, nothing
// above U+10FFFF.
#include <cstddef>
#include <optional>
#include <string_view>

namespace rt {

struct Utf8Char {
    char32_t code_point;
    std::size_t length; // bytes, 1 to 4
};

// The character that `text` starts with, or nothing when it does not start with a whole,
// well-formed one.
std::optional<Utf8Char> decode_utf8_char(std::string_view text) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

} // namespace rt
