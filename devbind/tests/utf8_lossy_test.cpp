/*
 * Runs utf8_lossy over a table of byte strings and compares each result with the exact expected
 * bytes, covering valid text, stray bytes, truncation and forbidden encodings.
 */
#include "devbind/src/utf8_lossy.h"

#include <gtest/gtest.h>

namespace devbind {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
constexpr const char* fffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalBrokenStartOnce) {
    struct Case {
        const char* what;
        std::string_view bytes;
        std::string expected;
    };
    // E2 82 validly begins a three-byte sequence, so both bytes share one replacement when z
    // interrupts them. ED cannot be followed by A0, so ED, A0 and 80 are replaced separately.
    const Case cases[] = {
        {"ASCII unchanged", "GPU 0", "GPU 0"},
        {"well-formed multibyte unchanged", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"lone continuation byte", "a\x80z", std::string("a") + fffd + "z"},
        {"two invalid bytes, two replacements", "\xff\xfe", std::string(fffd) + fffd},
        {"truncated three-byte sequence is one", "\xe2\x82z", std::string(fffd) + "z"},
        {"truncated at the end", "ok\xf0\x9f\x98", std::string("ok") + fffd},
        {"overlong two-byte form", "\xc0\xaf", std::string(fffd) + fffd},
        {"surrogate", "\xed\xa0\x80", std::string(fffd) + fffd + fffd},
        {"above U+10FFFF", "\xf4\x90\x80\x80", std::string(fffd) + fffd + fffd + fffd},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << c.what;
}

} // namespace
} // namespace devbind
