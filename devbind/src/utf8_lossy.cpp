#include "devbind/src/utf8_lossy.h"

namespace devbind {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Lead {
    std::size_t length;        // 0: the byte cannot start a sequence
    unsigned char second_low;  // the second byte's range, which rules out overlong forms,
    unsigned char second_high; // surrogates and code points above U+10FFFF
};

Lead lead_of(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes from `at` form a whole sequence (its length) or, when they do not, how many
// belong to the broken start that one replacement stands for.
std::size_t scan(std::string_view bytes, std::size_t at, bool& whole) {
    const Lead lead = lead_of(static_cast<unsigned char>(bytes[at]));
    whole = false;
    if (lead.length == 0)
        return 1;
    std::size_t taken = 1;
    for (; taken < lead.length; ++taken) {
        if (at + taken >= bytes.size())
            return taken;
        const auto byte = static_cast<unsigned char>(bytes[at + taken]);
        const unsigned char low = taken == 1 ? lead.second_low : 0x80;
        const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
        if (byte < low || byte > high)
            return taken;
    }
    whole = true;
    return taken;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            text += bytes[at++];
            continue;
        }
        bool whole = false;
        const std::size_t length = scan(bytes, at, whole);
        if (whole)
            text.append(bytes.substr(at, length));
        else
            text.append(replacement);
        at += length;
    }
    return text;
}

} // namespace devbind
