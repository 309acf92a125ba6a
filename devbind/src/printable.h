#pragma once
// Whether a character may stand for itself in a text form meant for reading, or must be escaped.
namespace devbind {

// False for controls, format characters, surrogates, private use and unassigned code points,
// and every separator but the ASCII space; true for everything else up to U+10FFFF.
bool is_printable(char32_t code_point) noexcept;

} // namespace devbind
