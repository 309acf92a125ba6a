/*
 * Recursive descent over a single cursor: read_json_object makes a Reader for the text, and its
 * read methods call one another for nested values, moving position_ forward as they accept bytes.
 * Inside an object or array a read method returns false once a failure is stored in error_, and
 * its callers return false in turn until read_object_text hands that error out. A Reader therefore
 * serves one text and one call. Strings are copied out of the text, so the finished map does not
 * depend on the buffer.
 */
#pragma once
// Reads the hyperparameter text: exactly one JSON object in UTF-8, with nothing around it but
// the four whitespace bytes, at most 127 levels of objects and arrays, and the last of duplicate
// keys winning. Header-only, so that it is compiled, and metered, in the frame that expands it.
#include "qev-binary/src/json_value.h"
#include "rt/result.h"
#include "rt/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qev {

struct JsonError {
    std::string message;
    std::size_t line;   // from 1
    std::size_t column; // bytes of that line read, up to and including where reading stopped

    std::string describe() const {
        return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
};

namespace json_detail {

constexpr bool is_whitespace(unsigned char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

constexpr bool is_digit(unsigned char byte) noexcept {
    return byte >= '0' && byte <= '9';
}

// Takes digits of either case; -1 marks a byte that is no hex digit, so callers test the sign
// before using the result.
constexpr int hex_value(unsigned char byte) noexcept {
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which read_unicode_escape has made
// sure of. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82
// AC.
inline void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// What a text that should start an object starts instead, as the failure names it.
inline std::string describe_found(std::string_view rest) {
    // The text must not be empty, since front() has no value then; the caller has ruled out the
    // end before it asks.
    const auto byte = static_cast<unsigned char>(rest.front());
    switch (byte) {
    case '[':
        return "sequence";
    case '"':
        return "string";
    case 't':
    case 'f':
        return "boolean";
    case 'n':
        return "null";
    case '-':
        return "number";
    default:
        break;
    }
    if (is_digit(byte))
        return "number";
    // Printable ASCII is shown as itself. Control bytes, 0x7F and everything above go on to the
    // hex forms below, so the message stays readable.
    if (byte > 0x20 && byte < 0x7F)
        return std::string("character `") + static_cast<char>(byte) + "`";
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto decoded = rt::decode_utf8_char(rest);
    // A byte that does not begin valid UTF-8 has no code point to name, so its raw value is given
    // as two hex digits.
    if (!decoded)
        return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 0xF];
    std::string hex;
    // Digits are put in front, lowest first, and zeros pad the number to four: 0xE9 becomes 00E9,
    // while 0x1F600 keeps its five digits.
    for (char32_t value = decoded->code_point; value != 0 || hex.size() < 4; value >>= 4)
        hex.insert(hex.begin(), digits[value & 0xF]);
    return "character U+" + hex;
}

class Reader {
public:
    explicit Reader(std::string_view text) noexcept : text_(text) {}

    rt::Result<JsonMap, JsonError> read_object_text() {
        skip_whitespace();
        // The failures found here are returned directly; error_ serves only those met below the
        // outer brace.
        if (at_end())
            return rt::Err(error_at("EOF while parsing a value", text_.size()));
        if (peek() != '{')
            return rt::Err(error_at("invalid type: " + describe_found(text_.substr(position_)) +
                                        ", expected a map",
                                    position_ + 1));
        // Steps over the opening brace, because read_object_entries starts behind it.
        ++position_;
        // The outer object takes its level without a test.
        --remaining_depth_;
        JsonMap map;
        // Dereferencing error_ relies on the failing path having gone through fail_after. A new
        // read method that returns false without doing so would break this.
        if (!read_object_entries(map))
            return rt::Err(std::move(*error_));
        skip_whitespace();
        if (!at_end())
            return rt::Err(error_at("trailing characters", position_ + 1));
        return rt::Ok(std::move(map));
    }

private:
    bool at_end() const noexcept { return position_ == text_.size(); }
    // Must not be called at the end of the text. The cast makes bytes from 0x80 up compare as 128
    // to 255 instead of possibly negative, which the range tests in read_string depend on.
    unsigned char peek() const noexcept { return static_cast<unsigned char>(text_[position_]); }

    void skip_whitespace() noexcept {
        while (!at_end() && is_whitespace(peek()))
            ++position_;
    }

    // `consumed` counts the bytes read, the one where reading stopped included.
    JsonError error_at(std::string message, std::size_t consumed) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < consumed; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return JsonError{std::move(message), line, consumed - line_start};
    }

    // Blames the byte at the cursor, hence the one added to position_. Returning false lets a
    // caller record the failure and leave in one statement.
    bool fail(std::string message) { return fail_after(std::move(message), position_ + 1); }
    bool fail_after(std::string message, std::size_t consumed) {
        // The clamp keeps the scan in error_at within the text whatever count is passed.
        error_ = error_at(std::move(message), std::min(consumed, text_.size()));
        return false;
    }
    bool fail_at_end(const char* what) {
        return fail_after(std::string("EOF while parsing ") + what, text_.size());
    }

    bool enter_level() {
        // The outer object leaves 127, so 126 further levels fit: level 127 brings the count to 1,
        // and level 128 brings it to 0 and fails. This also bounds the depth of the recursion.
        if (--remaining_depth_ == 0)
            return fail("recursion limit exceeded");
        // The bracket is stepped over only after the test, so that a refused level is reported at
        // its bracket.
        ++position_;
        return true;
    }

    // After the opening bracket or brace: items separated by commas, then `close`.
    template <class ReadItem>
    bool read_items(char close, const char* what, const char* expected_separator,
                    ReadItem read_item) {
        for (bool first = true;; first = false) {
            skip_whitespace();
            if (at_end())
                return fail_at_end(what);
            if (peek() == close) {
                ++position_;
                return true;
            }
            // The first item has no comma before it. Later rounds need one, and a closing bracket
            // straight after it is refused here, so [1,] fails while [] and [1] end at the test
            // above.
            if (!first) {
                if (peek() != ',')
                    return fail(expected_separator);
                ++position_;
                skip_whitespace();
                if (!at_end() && peek() == close)
                    return fail("trailing comma");
            }
            // The text may have ended after the comma, so read_item has to test for the end
            // itself; it then names what was missing.
            if (!read_item())
                return false;
        }
    }

    // After the opening brace: the entries and the closing brace.
    bool read_object_entries(JsonMap& map) {
        return read_items('}', "an object", "expected `,` or `}`", [&] {
            if (at_end())
                return fail_at_end("an object");
            if (peek() != '"')
                return fail("key must be a string");
            std::string key;
            if (!read_string(key))
                return false;
            skip_whitespace();
            if (at_end())
                return fail_at_end("an object");
            if (peek() != ':')
                return fail("expected `:`");
            ++position_;
            // Read into a local first, so the map receives an entry only when both key and value
            // are complete.
            JsonValue value;
            if (!read_value(value))
                return false;
            // The earlier value of a repeated key is released here.
            map.insert_or_assign(std::move(key), std::move(value));
            return true;
        });
    }

    // After the opening bracket: the elements and the closing bracket.
    bool read_array_elements(JsonArray& array) {
        // Each element is created in place and then filled. The reference stays good during the
        // read because nested elements go into vectors of their own.
        return read_items(']', "a list", "expected `,` or `]`",
                          [&] { return read_value(array.emplace_back()); });
    }

    bool read_value(JsonValue& value) {
        skip_whitespace();
        if (at_end())
            return fail_at_end("a value");
        switch (peek()) {
        case 'n':
            // The value is set before the rest of the word is checked; that does no harm, as a
            // failure discards the whole result.
            value.value = nullptr;
            return read_literal("null");
        case 't':
            value.value = true;
            return read_literal("true");
        case 'f':
            value.value = false;
            return read_literal("false");
        case '"':
            return read_string(value.value.emplace<std::string>());
        case '[': {
            if (!enter_level())
                return false;
            const bool read = read_array_elements(value.value.emplace<JsonArray>());
            // Gives back the level taken by enter_level, so that the limit counts nesting and not
            // the number of arrays and objects: siblings do not add up.
            ++remaining_depth_;
            return read;
        }
        case '{': {
            if (!enter_level())
                return false;
            const bool read = read_object_entries(value.value.emplace<JsonMap>());
            ++remaining_depth_;
            return read;
        }
        default:
            if (peek() == '-' || is_digit(peek()))
                return read_number(value);
            return fail("expected value");
        }
    }

    bool read_literal(std::string_view literal) {
        // What follows the word is not looked at here. In [nullx] the word is accepted, and
        // read_items then stops at the x for want of a separator.
        for (const char expected : literal) {
            if (at_end())
                return fail_at_end("a value");
            if (text_[position_] != expected)
                return fail("expected ident");
            ++position_;
        }
        return true;
    }

    // At the opening quote.
    bool read_string(std::string& out) {
        ++position_;
        for (;;) {
            // Plain bytes are copied as one run.
            const std::size_t run_start = position_;
            // Bytes from 0x80 up end the run because they must first be checked as UTF-8; 0x7F
            // counts as plain.
            while (!at_end() && peek() >= 0x20 && peek() < 0x80 && peek() != '"' && peek() != '\\')
                ++position_;
            out.append(text_.substr(run_start, position_ - run_start));
            if (at_end())
                return fail_at_end("a string");
            const unsigned char byte = peek();
            if (byte == '"') {
                ++position_;
                return true;
            }
            if (byte == '\\') {
                if (!read_escape(out))
                    return false;
            } else if (byte < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            } else {
                const auto decoded = rt::decode_utf8_char(text_.substr(position_));
                if (!decoded)
                    return fail("invalid UTF-8 in string");
                // The checked bytes are copied as they stand, one character at a time, without
                // being encoded again.
                out.append(text_.substr(position_, decoded->length));
                position_ += decoded->length;
            }
        }
    }

    // At the backslash.
    bool read_escape(std::string& out) {
        ++position_;
        if (at_end())
            return fail_at_end("a string");
        const unsigned char kind = peek();
        ++position_;
        switch (kind) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            return read_unicode_escape(out);
        default:
            // The cursor had already passed the escape letter; stepping back makes fail count up
            // to that letter and not one byte beyond it.
            --position_;
            return fail("invalid escape");
        }
    }

    // Reads exactly four digits, so the unit is at most 0xFFFF. On a bad digit the cursor stays on
    // it for the error position.
    bool read_hex4(char32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail_at_end("a string");
            const int digit = hex_value(peek());
            if (digit < 0)
                return fail("invalid escape");
            unit = unit * 16 + static_cast<char32_t>(digit);
            ++position_;
        }
        return true;
    }

    // After `\u`: one code unit, or the two of a surrogate pair.
    bool read_unicode_escape(std::string& out) {
        char32_t unit;
        if (!read_hex4(unit))
            return false;
        // The digits are already consumed, so position_ itself is the count of bytes read; fail
        // would add one too many.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail_after("lone trailing surrogate in hex escape", position_);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // At the end of the text substr gives a shorter view, which also compares unequal, so
            // a text cut off here is reported as a lone surrogate and not as an early end.
            if (text_.substr(position_, 2) != "\\u")
                return fail_after("lone leading surrogate in hex escape", position_);
            position_ += 2;
            char32_t low;
            if (!read_hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail_after("lone leading surrogate in hex escape", position_);
            // Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // Tells whether at least one digit was there. False records no error, so the caller has to.
    bool skip_digits() noexcept {
        const std::size_t start = position_;
        while (!at_end() && is_digit(peek()))
            ++position_;
        return position_ != start;
    }

    // At the sign or the first digit.
    bool read_number(JsonValue& value) {
        const std::size_t start = position_;
        const bool negative = peek() == '-';
        if (negative)
            ++position_;
        if (at_end())
            return fail_at_end("a value");
        // A leading zero must stand alone in the integer part: 0 and 0.5 pass, 01 fails.
        if (peek() == '0') {
            ++position_;
            if (!at_end() && is_digit(peek()))
                return fail("invalid number");
        } else if (!skip_digits()) {
            return fail("invalid number");
        }
        const std::size_t integer_end = position_;
        bool integral = true;
        if (!at_end() && peek() == '.') {
            ++position_;
            // A fraction or an exponent makes the number floating-point even when its value is
            // whole, as in 1.0 or 1e3.
            integral = false;
            if (!skip_digits())
                return at_end() ? fail_at_end("a value") : fail("invalid number");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++position_;
            integral = false;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++position_;
            if (!skip_digits())
                return at_end() ? fail_at_end("a value") : fail("invalid number");
        }
        // The sign is left out: negative adds 1 to the start when there is a minus and 0
        // otherwise.
        const std::string_view digits =
            text_.substr(start + negative, integer_end - start - negative);
        if (integral && store_integer(digits, negative, value))
            return true;
        return store_floating(text_.substr(start, position_ - start), value);
    }

    // False when the integer does not fit its type; it is then read as floating-point.
    static bool store_integer(std::string_view digits, bool negative, JsonValue& value) {
        std::uint64_t magnitude = 0;
        for (const char digit : digits) {
            const auto d = static_cast<std::uint64_t>(digit - '0');
            // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so
            // far, a 5 still fits and gives the largest 64-bit value, while a 6 is refused.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                return false;
            magnitude = magnitude * 10 + d;
        }
        if (!negative) {
            value.value = magnitude;
            return true;
        }
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (magnitude > most_negative)
            return false;
        // The magnitude 2^63 has no positive counterpart in int64_t, so it cannot be cast and
        // negated like the others and is mapped to the minimum directly.
        value.value = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool store_floating(std::string_view number, JsonValue& value) {
        double parsed = 0;
        // The grammar has been checked by read_number, so only the range can still fail.
        // from_chars reports too large and too small with the same error and leaves parsed
        // untouched, which is why the order is worked out below.
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), parsed);
        if (error == std::errc() && end == number.data() + number.size()) {
            value.value = parsed;
            return true;
        }
        // Out of range: too small a magnitude reads as zero, too large a one fails.
        if (decimal_order(number) > 0)
            return fail_after("number out of range", position_);
        // Keeps the sign of a vanished number: -1e-400 reads as -0.0.
        value.value = number.front() == '-' ? -0.0 : 0.0;
        return true;
    }

    // The power of ten of the number's leading digit, plus one; the exponent saturates.
    static long long decimal_order(std::string_view number) noexcept {
        if (number.front() == '-')
            number.remove_prefix(1);
        const std::size_t exponent_at = number.find_first_of("eE");
        long long exponent = 0;
        if (exponent_at != std::string_view::npos) {
            std::string_view text = number.substr(exponent_at + 1);
            const bool negative = text.front() == '-';
            if (text.front() == '-' || text.front() == '+')
                text.remove_prefix(1);
            for (const char digit : text)
                exponent = std::min(exponent * 10 + (digit - '0'), 1'000'000'000LL);
            if (negative)
                exponent = -exponent;
            number = number.substr(0, exponent_at);
        }
        // Without a point find gives npos, and the minimum puts the point behind the last digit.
        const std::size_t point = std::min(number.find('.'), number.size());
        const std::size_t first_nonzero = number.find_first_not_of("0.");
        if (first_nonzero == std::string_view::npos)
            return std::numeric_limits<long long>::min(); // zero
        // Counts digits from the first nonzero one to the point, or, negated, the zeros between
        // the point and that digit. 123.4 gives 3; 0.00123 has the point at 1 and its first
        // nonzero digit at 4, so it gives -2.
        const long long leading = first_nonzero < point
                                      ? static_cast<long long>(point - first_nonzero)
                                      : -static_cast<long long>(first_nonzero - point - 1);
        return exponent + leading;
    }

    // A view, not a copy: the buffer must stay in place until reading is done.
    std::string_view text_;
    std::size_t position_ = 0;
    int remaining_depth_ = 128;
    // Filled at most once per text, since each caller returns as soon as a read fails.
    std::optional<JsonError> error_;
};

} // namespace json_detail

// The text as one JSON object, or where and why reading it stopped. Nothing is kept from a
// text that fails.
inline rt::Result<JsonMap, JsonError> read_json_object(std::string_view text) {
    return json_detail::Reader(text).read_object_text();
}

} // namespace qev
