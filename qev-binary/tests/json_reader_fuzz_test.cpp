// Seeded random texts, well-formed and damaged, read by the reader and by an independent JSON
// implementation: both must accept the same texts and read the same values from them. The
// sanitizer tree runs the same cases for crashes and leaks.
#include "qev-binary/src/json_reader.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>

namespace qev {
namespace {

using nlohmann::json;

// Builds a text by recursive descent over the JSON grammar, appending to text_, then damages about
// half of the texts. Undamaged texts can still be invalid, through lone surrogates or numbers out
// of range, so both readers have something to refuse there too.
class TextGenerator {
public:
    // A fixed seed makes the same build produce the same texts in the same order, so a failure can
    // be repeated.
    explicit TextGenerator(std::uint64_t seed) : random_(seed) {}

    std::string document() {
        text_.clear();
        whitespace();
        if (chance(20))
            value(0); // mostly an object, now and then any value
        else
            object(0);
        whitespace();
        if (chance(2))
            mutate();
        return text_;
    }

private:
    std::size_t below(std::size_t bound) { return random_() % bound; }
    bool chance(std::size_t one_in) { return below(one_in) == 0; }
    void add(std::string_view piece) { text_ += piece; }
    void add_one_of(std::string_view choices) { text_ += choices[below(choices.size())]; }

    void whitespace() {
        // Goes on with a chance of one in three, so a gap holds half a byte on average and is
        // mostly empty.
        while (chance(3))
            add_one_of(" \t\n\r");
    }

    void value(int depth) {
        // From depth 5 on only the first four cases, the scalars, can come up, which ends the
        // recursion. At most six containers nest: the outer object at depth 0 and five below it.
        switch (below(depth >= 5 ? 4 : 6)) {
        case 0:
            add(literals[below(std::size(literals))]);
            break;
        case 1:
        case 2:
            number();
            break;
        case 3:
            string();
            break;
        case 4:
            array(depth + 1);
            break;
        default:
            object(depth + 1);
            break;
        }
    }

    void digits(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            add_one_of("0123456789");
    }

    void number() {
        if (chance(3))
            add("-");
        if (chance(4)) {
            add("0");
        } else {
            add_one_of("123456789");
            // Up to 25 digits in all, past the 20 of the largest 64-bit integer, so some integers
            // have to be read as doubles.
            digits(below(chance(4) ? 25 : 4));
        }
        if (chance(3)) {
            add(".");
            digits(1 + below(6));
        }
        if (chance(4)) {
            add_one_of("eE");
            if (chance(2))
                add_one_of("+-");
            // One to three digits: an exponent such as 999 can push the number out of a double's
            // range, which both readers must refuse.
            digits(1 + below(chance(3) ? 3 : 1));
        }
    }

    void code_point(char32_t unit) { json_detail::append_utf8(text_, unit); }

    void escape_unit(unsigned unit) {
        static constexpr char hex[] = "0123456789abcdefABCDEF";
        add("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            text_ += hex[(unit >> shift) & 0xF];
    }

    void string() {
        add("\"");
        for (std::size_t n = below(8); n > 0; --n) {
            switch (below(6)) {
            case 0:
                add("\\");
                add_one_of("\"\\/bfnrt");
                break;
            case 1:
                // One unit in 32 falls in the surrogate range, 2048 of 65536, and is usually
                // invalid on its own.
                escape_unit(static_cast<unsigned>(below(0x10000)));
                break;
            case 2:
                escape_unit(0xD800 + below(0x400));
                // One leading surrogate in four goes without its partner, which makes the text
                // invalid unless a trailing one happens to follow.
                if (!chance(4))
                    escape_unit(0xDC00 + below(0x400));
                break;
            case 3: {
                char32_t unit = static_cast<char32_t>(0x80 + below(0x10FFFF - 0x80));
                // Surrogates have no valid UTF-8 form, so they are swapped for a plain two-byte
                // character.
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    unit = 0xE9;
                code_point(unit);
                break;
            }
            default:
                add_one_of("abcxyz ABC019_-.:,{}[]");
                break;
            }
        }
        add("\"");
    }

    void array(int depth) {
        add("[");
        whitespace();
        for (std::size_t n = below(4); n > 0; --n) {
            value(depth);
            whitespace();
            if (n > 1)
                add(",");
            whitespace();
        }
        add("]");
    }

    void object(int depth) {
        add("{");
        whitespace();
        for (std::size_t n = below(5); n > 0; --n) {
            // The keys are ready-made JSON, quotes included. One spells the letter a as an escape,
            // so some duplicates show only once keys are decoded.
            add(keys[below(std::size(keys))]);
            whitespace();
            add(":");
            whitespace();
            value(depth);
            whitespace();
            if (n > 1)
                add(",");
            whitespace();
        }
        add("}");
    }

    void mutate() {
        static constexpr char bytes[] =
            "{}[]\",:\\/0123456789-+.eEtrufalsn \t\n\r\f\v\x00\x01\x1f\x7f\x80\xbf\xc2\xa0\xed\xf0"
            "\xf4\xff";
        // The length is given because the bytes include a NUL, at which a view made from the
        // pointer alone would end.
        static constexpr std::string_view alphabet(bytes, sizeof bytes - 1);
        for (std::size_t n = 1 + below(3); n > 0; --n) {
            // May equal the size, which is fine for inserting and truncating but not for erasing
            // or replacing; those two check it. This also covers an empty text.
            const std::size_t at = below(text_.size() + 1);
            switch (below(5)) {
            case 0:
                text_.insert(text_.begin() + at, alphabet[below(alphabet.size())]);
                break;
            case 1:
                if (at < text_.size())
                    text_.erase(at, 1);
                break;
            case 2:
                if (at < text_.size())
                    text_[at] = alphabet[below(alphabet.size())];
                break;
            case 3:
                text_.resize(at);
                break;
            default:
                // Repeats up to seven bytes from anywhere in the text; substr copies them before
                // the insertion shifts anything.
                text_.insert(at, text_.substr(below(text_.size() + 1), below(8)));
                break;
            }
        }
    }

    static constexpr std::string_view literals[] = {"null", "true", "false"};
    // Few distinct keys, so that duplicates are common.
    static constexpr std::string_view keys[] = {"\"a\"", "\"b\"", "\"\"", "\"\\u0061\"",
                                                "\"\xC3\xA9\""};

    std::mt19937_64 random_;
    std::string text_;
};

json to_independent(const JsonValue& value) {
    return std::visit(
        [](const auto& held) -> json {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, JsonArray>) {
                // Made an array explicitly: a default json is null, and an empty list would then
                // compare as null.
                json array = json::array();
                for (const auto& element : held)
                    array.push_back(to_independent(element));
                return array;
            } else if constexpr (std::is_same_v<Held, JsonMap>) {
                json object = json::object();
                for (const auto& [key, element] : held)
                    object[key] = to_independent(element);
                return object;
            } else {
                return json(held);
            }
        },
        value.value);
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const unsigned char byte : text) {
        // The backslash is escaped too, so that \xNN in the output always stands for one raw byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

TEST(ReadJsonObjectFuzz, AgreesWithAnIndependentReaderOnSeededRandomTexts) {
    constexpr int texts = 30000;
    TextGenerator generator(0x5eed'1102);
    int accepted = 0;
    int compared = 0;
    for (int i = 0; i < texts; ++i) {
        const std::string text = generator.document();
        // Read before the NUL check below, so texts with a NUL still exercise the reader for
        // crashes and leaks.
        auto mine = read_json_object(text);
        // The independent reader stops at a NUL byte outside strings as at the end of the text.
        if (text.find('\0') != std::string::npos)
            continue;
        ++compared;
        const json theirs = json::parse(text.begin(), text.end(), nullptr, false);
        // A valid text such as [1] counts as refused, since the reader under test takes only
        // objects.
        const bool theirs_accepted = !theirs.is_discarded() && theirs.is_object();
        ASSERT_EQ(mine.is_ok(), theirs_accepted)
            << "text: " << escaped(text)
            << (mine.is_err() ? "\nmine: " + mine.err()->describe() : "");
        if (mine.is_ok()) {
            ++accepted;
            ASSERT_EQ(to_independent(JsonValue{std::move(*mine.ok())}), theirs)
                << "text: " << escaped(text);
        }
    }
    // Both sides of the question must have come up often.
    EXPECT_GT(accepted, compared / 5);
    // With 25000 texts compared, for example, the accepted ones must number between 5001 and
    // 19999.
    EXPECT_LT(accepted, compared * 4 / 5);
}

} // namespace
} // namespace qev
