/*
 * Runs write_quoted_debug into a string to compare the escaped text, and into a sink that refuses
 * its third write to see that output stops there.
 */
#include "devbind/src/text_sink.h"

#include <gtest/gtest.h>

namespace devbind {
namespace {

std::string quoted(std::string_view text) {
    std::string out;
    StringSink sink(out);
    EXPECT_TRUE(write_quoted_debug(sink, text));
    return out;
}

TEST(QuotedDebug, EscapesExactlyTheBytesThatNeedIt) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string_view expected;
    };
    // The control-byte row passes its length of 4 because the text starts with a zero byte, which
    // would otherwise end it at once.
    const Case cases[] = {
        {"empty", "", R"("")"},
        {"printable ASCII as itself", "ran out of fuel ~{}", R"("ran out of fuel ~{}")"},
        {"backslash, quote, apostrophe", R"(a\b"c'd)", R"("a\\b\"c\'d")"},
        {"tab, carriage return, line feed", "\t\r\n", R"("\t\r\n")"},
        {"other control bytes and DEL in hex", std::string_view("\x00\x01\x1f\x7f", 4),
         R"("\x00\x01\x1f\x7f")"},
        {"bytes above ASCII one by one, lower-case", "\xc3\xa9\xFF", R"("\xc3\xa9\xff")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoted(c.text), c.expected) << c.what;
}

TEST(QuotedDebug, StopsAtTheFirstFailedWrite) {
    class FullAfterTwo final : public TextSink {
    public:
        bool write(std::string_view text) override {
            if (writes_ == 2)
                return false;
            ++writes_;
            out += text;
            return true;
        }
        std::string out;

    private:
        int writes_ = 0;
    } sink;
    // The opening quote and the a use up the two writes; the escaped tab is refused, so neither b
    // nor a closing quote may follow.
    EXPECT_FALSE(write_quoted_debug(sink, "a\tb\tc"));
    EXPECT_EQ(sink.out, "\"a");
}

} // namespace
} // namespace devbind
