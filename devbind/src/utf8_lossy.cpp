/*
 * Turns bytes into valid UTF-8 by walking them one sequence at a time. scan_utf8 measures the
 * sequence at a position with the limits that lead_of gives for its first byte, and utf8_lossy
 * copies it or puts a replacement in its place. decode_utf8 relies on a sequence already found
 * whole and checks nothing itself.
 */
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
    // Left over are the continuation bytes 0x80 to 0xBF, then 0xC0 and 0xC1, which could only
    // start overlong forms, and 0xF5 to 0xFF.
    return {0, 0, 0};
}

} // namespace

Utf8Sequence scan_utf8(std::string_view bytes, std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    if (first < 0x80)
        return {1, true};
    const Lead lead = lead_of(first);
    if (lead.length == 0)
        return {1, false};
    std::size_t taken = 1;
    for (; taken < lead.length; ++taken) {
        if (at + taken >= bytes.size())
            return {taken, false};
        const auto byte = static_cast<unsigned char>(bytes[at + taken]);
        const unsigned char low = taken == 1 ? lead.second_low : 0x80;
        const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
        // The byte that does not fit is left out of the length, so it is scanned again as a
        // possible start: "\xE2" followed by "A" gives one replacement and then the "A".
        if (byte < low || byte > high)
            return {taken, false};
    }
    return {taken, true};
}

char32_t decode_utf8(std::string_view sequence) {
    const auto first = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return first;
    // The lead byte keeps 7 - length bits; each continuation byte gives 6.
    char32_t code_point = first & (0x7F >> sequence.size());
    // For E2 82 AC the lead leaves 0x2, the second byte makes it 0x82 and the third 0x20AC.
    for (std::size_t i = 1; i < sequence.size(); ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return code_point;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    // Only a first estimate: a replacement takes three bytes and may stand for a single one, so
    // the text can outgrow it.
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            text += bytes[at++];
            continue;
        }
        const Utf8Sequence sequence = scan_utf8(bytes, at);
        if (sequence.whole)
            text.append(bytes.substr(at, sequence.length));
        else
            text.append(replacement);
        // The length is at least 1 even for a broken sequence, so the loop ends.
        at += sequence.length;
    }
    return text;
}

} // namespace devbind
