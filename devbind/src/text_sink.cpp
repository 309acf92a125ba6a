/*
 * Writes text as a quoted debug string to a TextSink. Stretches of bytes that stand for themselves
 * go out as slices of the input, and escape() supplies what goes between them. The first write
 * that the sink refuses ends the work, so the sink may then hold an opening quote and only part of
 * the text.
 */
#include "devbind/src/text_sink.h"

namespace devbind {

namespace {

// The escape of `byte`, or empty when it stands for itself.
std::string_view escape(unsigned char byte, char (&hex)[4]) {
    switch (byte) {
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    case '\'':
        return "\\'";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\n':
        return "\\n";
    default:
        break;
    }
    if (byte >= 0x20 && byte < 0x7f)
        return {};
    constexpr char digits[] = "0123456789abcdef";
    hex[0] = '\\';
    hex[1] = 'x';
    hex[2] = digits[byte >> 4];
    hex[3] = digits[byte & 0xf];
    // The view points into the caller's array and has no terminator, so it lasts only as long as
    // that array. Byte 0x07 gives \x07.
    return {hex, 4};
}

} // namespace

bool write_quoted_debug(TextSink& sink, std::string_view text) {
    if (!sink.write("\""))
        return false;
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char hex[4];
        const std::string_view escaped = escape(static_cast<unsigned char>(text[i]), hex);
        if (escaped.empty())
            continue;
        // The slice is empty when two escaped bytes are adjacent.
        if (!sink.write(text.substr(plain_start, i - plain_start)) || !sink.write(escaped))
            return false;
        plain_start = i + 1;
    }
    return sink.write(text.substr(plain_start)) && sink.write("\"");
}

} // namespace devbind
