/*
 * Checks the decoder on single characters and the validator on whole strings. The table pairs
 * well-formed sequences of each length, up to the largest code point, with the ways a sequence can
 * be malformed.
 */
#include "rt/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace rt {
namespace {

struct Case {
    const char* name;
    std::string bytes;
    char32_t code_point; // of the first character; 0 with length 0: not well-formed
    std::size_t length;
};

TEST(Utf8, DecodesWellFormedCharactersOnly) {
    // The malformed rows target separate rules: C0 AF would decode to 0x2F, which fits in one
    // byte, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000, just past the limit.
    const Case cases[] = {
        {"ASCII", "A", U'A', 1},
        {"NUL", std::string(1, '\0'), 0, 1},
        {"two bytes", "\xC2\xA0", 0xA0, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"only the first character", "\xC3\xA9z", 0xE9, 2},
        {"empty", "", 0, 0},
        {"lone continuation", "\x80", 0, 0},
        {"overlong two bytes", "\xC0\xAF", 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
        {"overlong four bytes", "\xF0\x82\x82\xAC", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above the largest", "\xF4\x90\x80\x80", 0, 0},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0},
        {"truncated", "\xE2\x82", 0, 0},
        {"lead then ASCII", "\xE2\x41\x41", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_utf8_char(c.bytes);
        // Length marks the failing rows, not the code point, because the NUL row rightly decodes
        // to 0 with length 1.
        if (c.length == 0) {
            EXPECT_FALSE(decoded);
        } else {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->code_point, c.code_point);
            EXPECT_EQ(decoded->length, c.length);
        }
    }
}

TEST(Utf8, ValidTextIsWellFormedThroughout) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain \xC2\xA0 text \xF0\x9F\x98\x80"));
    // The bad byte follows valid text, so checking the first character alone would not find it.
    EXPECT_FALSE(is_valid_utf8("good then bad \xFF"));
    EXPECT_FALSE(is_valid_utf8("cut at the end \xF0\x9F\x98"));
}

} // namespace
} // namespace rt
