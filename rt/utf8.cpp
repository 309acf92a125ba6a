/*
 * Decodes one character from the front of a byte string, and validates a whole string by repeating
 * that step and dropping the bytes consumed. The lead byte fixes the length; range checks follow
 * once all bits are gathered.
 */
#include "rt/utf8.h"

namespace rt {

namespace {

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::optional<Utf8Char> decode_utf8_char(std::string_view text) noexcept {
    if (text.empty())
        return std::nullopt;
    // Plain `char` may be signed, which would make bytes from 0x80 up negative and pass the ASCII
    // test below.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return Utf8Char{lead, 1};
    std::size_t length;
    char32_t code_point;
    // Least code point that needs this many bytes; anything lower is an overlong form.
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        // Reached by a stray continuation byte and by leads from 0xF8 up.
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte))
            return std::nullopt;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < smallest || surrogate || code_point > 0x10FFFF)
        return std::nullopt;
    return Utf8Char{code_point, length};
}

bool is_valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto next = decode_utf8_char(text);
        if (!next)
            return false;
        // A decoded length is at least 1, so the loop always ends.
        text.remove_prefix(next->length);
    }
    return true;
}

} // namespace rt
