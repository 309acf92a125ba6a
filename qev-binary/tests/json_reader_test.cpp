/*
 * Pins down what read_json_object accepts, which values it yields and where it says a text went
 * wrong. Accepted texts mostly go through read, which reports a refusal as a test failure, and are
 * compared with expected maps or values; refused ones are compared by message, line and column.
 * The nesting tests sit on both sides of the limit of 127 levels. A result holds either a map or
 * an error, and only the side it holds may be read.
 */
#include "qev-binary/src/json_reader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace qev {
namespace {

using namespace std::string_literals;

JsonValue value(JsonValue::Kind kind) {
    return JsonValue{std::move(kind)};
}

JsonMap read(std::string_view text) {
    auto result = read_json_object(text);
    // The streamed part runs only when the expectation fails, so err() is not touched on a
    // success.
    EXPECT_TRUE(result.is_ok()) << text << ": " << result.err()->describe();
    return result.is_ok() ? std::move(*result.ok()) : JsonMap{};
}

// The object counts as a level too, so the depth is count + 1: nested_arrays(2) is {"k":[[]]},
// three levels.
std::string nested_arrays(int count) {
    return "{\"k\":" + std::string(count, '[') + std::string(count, ']') + "}";
}

struct AcceptCase {
    const char* name;
    std::string text;
    JsonMap expected;
};

TEST(ReadJsonObject, AcceptsOneObjectAmidTheFourWhitespaceBytes) {
    const AcceptCase cases[] = {
        {"empty object", "{}", {}},
        {"all four whitespace bytes around and inside",
         " \t\r\n{ \t\r\n\"a\" \n:\t1 \r} \t\r\n",
         {{"a", value(std::uint64_t{1})}}},
        {"last duplicate wins", R"({"a":1,"a":2})", {{"a", value(std::uint64_t{2})}}},
        {"duplicate with a value of another kind",
         R"({"a":[1,{"b":2}],"a":null})",
         {{"a", value(nullptr)}}},
        {"literals",
         R"({"n":null,"t":true,"f":false})",
         {{"n", value(nullptr)}, {"t", value(true)}, {"f", value(false)}}},
        {"nested values",
         R"({"a":[[],{},[1,"x"]],"o":{"p":{"q":[]}}})",
         {{"a", value(JsonArray{value(JsonArray{}), value(JsonMap{}),
                                value(JsonArray{value(std::uint64_t{1}), value("x"s)})})},
          {"o", value(JsonMap{{"p", value(JsonMap{{"q", value(JsonArray{})}})}})}}},
        {"escapes",
         R"({"s":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00\u0000"})",
         {{"s", value("\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0"s)}}},
        {"raw multibyte text",
         "{\"gr\xC3\xBC\xC3\x9F\":\"\xF0\x9F\x98\x80\"}",
         {{"gr\xC3\xBC\xC3\x9F", value("\xF0\x9F\x98\x80"s)}}},
        {"empty key", R"({"":0})", {{"", value(std::uint64_t{0})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
}

TEST(ReadJsonObject, KeysAreInAscendingByteOrder) {
    const JsonMap map = read("{\"b\":1,\"\xC3\xA9\":2,\"a\":3,\"B\":4,\"\":5,\"ab\":6}");
    std::vector<std::string> keys;
    for (const auto& [key, _] : map)
        keys.push_back(key);
    // Bytes compare as unsigned, so the key that starts with 0xC3 comes after b at 0x62, and B at
    // 0x42 comes before a at 0x61. A key comes before a longer one that it begins, as a before ab.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(ReadJsonObject, NumbersTakeTheNarrowestKindThatHoldsThem) {
    const JsonMap map = read(R"({"u":18446744073709551615,"s":-9223372036854775808,
        "over_u":18446744073709551616,"under_s":-9223372036854775809,"neg_zero":-0,
        "f":1.5,"e":1E2,"frac_exp":-2.5e-3,"tiny":1e-400,"neg_tiny":-1e-400,"denormal":5e-324,
        "max":1.7976931348623157e308})");
    // Variants are equal only when both the kind and the value match, so these checks pin the kind
    // as well. 18446744073709551615 is 2^64 - 1, the last value the unsigned kind holds; one more
    // makes it a double.
    EXPECT_EQ(map.at("u").value, JsonValue::Kind(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(map.at("s").value, JsonValue::Kind(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(map.at("over_u").value, JsonValue::Kind(18446744073709551616.0));
    // As a double this rounds to -2^63, the same number as the signed minimum above; only the kind
    // tells them apart.
    EXPECT_EQ(map.at("under_s").value, JsonValue::Kind(-9223372036854775809.0));
    // The integer kind has no negative zero, so the sign is lost here, though -1e-400 below keeps
    // it.
    EXPECT_EQ(map.at("neg_zero").value, JsonValue::Kind(std::int64_t{0}));
    EXPECT_EQ(map.at("f").value, JsonValue::Kind(1.5));
    EXPECT_EQ(map.at("e").value, JsonValue::Kind(100.0));
    EXPECT_EQ(map.at("frac_exp").value, JsonValue::Kind(-0.0025));
    EXPECT_EQ(map.at("tiny").value, JsonValue::Kind(0.0));
    // 0.0 and -0.0 compare equal, so the sign needs its own check. A number too small for a double
    // becomes zero instead of an error.
    EXPECT_TRUE(std::signbit(std::get<double>(map.at("neg_tiny").value)));
    EXPECT_EQ(map.at("denormal").value, JsonValue::Kind(5e-324));
    EXPECT_EQ(map.at("max").value, JsonValue::Kind(1.7976931348623157e308));
}

TEST(ReadJsonObject, NestingOf127LevelsIsTheMost) {
    EXPECT_TRUE(read_json_object(nested_arrays(126)).is_ok());
    const auto deep = read_json_object(nested_arrays(127));
    ASSERT_TRUE(deep.is_err());
    EXPECT_EQ(deep.err()->message, "recursion limit exceeded");
    EXPECT_EQ(deep.err()->column, 5u + 127u); // at the bracket that went one level too deep

    // The same limit through objects: one opening brace and 126 more make 127, closed by as many.
    // The second text opens a 128th.
    std::string objects = "{";
    for (int i = 0; i < 126; ++i)
        objects += "\"k\":{";
    EXPECT_TRUE(read_json_object(objects + std::string(127, '}')).is_ok());
    EXPECT_EQ(read_json_object(objects + "\"k\":{" + std::string(128, '}')).err()->message,
              "recursion limit exceeded");
}

TEST(ReadJsonObject, LevelsAreGivenBackWhenAValueEnds) {
    // Many siblings, each deep: only the depth at one time counts.
    std::string text = "{\"k\":[";
    // Each sibling reaches exactly 127 levels: the object, the outer list and 125 arrays. A level
    // not given back would make the second sibling fail.
    for (int i = 0; i < 300; ++i)
        text += (i ? "," : "") + std::string(125, '[') + std::string(125, ']');
    EXPECT_TRUE(read_json_object(text + "]}").is_ok());
}

struct RejectCase {
    const char* name;
    // A std::string, since some texts hold a NUL byte at which a plain C string would end.
    std::string text;
    const char* message;
    std::size_t line;
    // Counted from 1 within the line. When the text ends too early it is the last byte read, so
    // {"a" gives 4. Zero means nothing has been read on that line: an empty text, or a line feed
    // just passed.
    std::size_t column;
};

TEST(ReadJsonObject, RejectsAnythingElseSayingWhereAndWhy) {
    // The first failure met is the one reported: [ is refused for its type at column 1, not as an
    // unclosed list. A number out of range is placed at its last digit, so 1e400 after the five
    // characters {"a": gives 10, while a malformed one is placed at the character that breaks it,
    // as the brace after 1. at column 8. A broken surrogate pair is placed at the end of its
    // second escape, column 18.
    const RejectCase cases[] = {
        {"empty text", "", "EOF while parsing a value", 1, 0},
        {"blanks only", " \t\r\n ", "EOF while parsing a value", 2, 1},
        {"array", "[", "invalid type: sequence, expected a map", 1, 1},
        {"string", " \"{}\"", "invalid type: string, expected a map", 1, 2},
        {"number", "-1", "invalid type: number, expected a map", 1, 1},
        {"boolean", "true", "invalid type: boolean, expected a map", 1, 1},
        {"null", "null", "invalid type: null, expected a map", 1, 1},
        {"letter", "x{}", "invalid type: character `x`, expected a map", 1, 1},
        {"form feed", "\f{}", "invalid type: character U+000C, expected a map", 1, 1},
        {"vertical tab", "\v{}", "invalid type: character U+000B, expected a map", 1, 1},
        {"non-breaking space", "\xC2\xA0{}", "invalid type: character U+00A0, expected a map", 1,
         1},
        {"NUL before the object", "\0{}"s, "invalid type: character U+0000, expected a map", 1, 1},
        {"byte that is not UTF-8", "\xFF{}", "invalid type: byte 0xFF, expected a map", 1, 1},
        {"letter after the object", "{} x", "trailing characters", 1, 4},
        {"NUL after the object", "{}\0"s, "trailing characters", 1, 3},
        {"second object", "{}{}", "trailing characters", 1, 3},
        {"form feed after the object", "{}\f", "trailing characters", 1, 3},
        {"open object", "{", "EOF while parsing an object", 1, 1},
        {"key without colon at the end", R"({"a")", "EOF while parsing an object", 1, 4},
        {"key without colon", R"({"a" 1})", "expected `:`", 1, 6},
        {"key that is not a string", "{1:2}", "key must be a string", 1, 2},
        {"missing value", R"({"a":})", "expected value", 1, 6},
        {"missing value at the end", R"({"a":)", "EOF while parsing a value", 1, 5},
        {"trailing comma in an object", R"({"a":1,})", "trailing comma", 1, 8},
        {"missing comma in an object", R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
        {"open array", R"({"a":[1)", "EOF while parsing a list", 1, 7},
        {"trailing comma in an array", R"({"a":[1,]})", "trailing comma", 1, 9},
        {"missing comma in an array", R"({"a":[1 2]})", "expected `,` or `]`", 1, 9},
        {"leading zero", R"({"a":01})", "invalid number", 1, 7},
        {"point without digits", R"({"a":1.})", "invalid number", 1, 8},
        {"exponent without digits", R"({"a":1e+})", "invalid number", 1, 9},
        {"sign alone", R"({"a":-})", "invalid number", 1, 7},
        {"plus sign", R"({"a":+1})", "expected value", 1, 6},
        {"point first", R"({"a":.5})", "expected value", 1, 6},
        {"too large", R"({"a":1e400})", "number out of range", 1, 10},
        {"too large negative", R"({"a":-12.5e999})", "number out of range", 1, 14},
        {"misspelt literal", R"({"a":tru})", "expected ident", 1, 9},
        {"literal cut by the end", R"({"a":nul)", "EOF while parsing a value", 1, 8},
        {"unknown escape", R"({"a":"\x"})", "invalid escape", 1, 8},
        {"short unicode escape", R"({"a":"\u12"})", "invalid escape", 1, 11},
        {"lone leading surrogate", R"({"a":"\ud800"})", "lone leading surrogate in hex escape", 1,
         12},
        {"leading surrogate before a letter", R"({"a":"\ud800\u0041"})",
         "lone leading surrogate in hex escape", 1, 18},
        {"lone trailing surrogate", R"({"a":"\udc00"})", "lone trailing surrogate in hex escape", 1,
         12},
        {"control byte in a string", "{\"a\":\"\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string", 1, 7},
        {"NUL in a string", "{\"a\":\"\0\"}"s,
         "control character (\\u0000-\\u001F) found while parsing a string", 1, 7},
        {"line feed in a string", "{\"a\":\"\n\"}",
         "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
        {"byte that is not UTF-8 in a string", "{\"a\":\"\xFF\"}", "invalid UTF-8 in string", 1, 7},
        {"encoded surrogate in a string", "{\"a\":\"\xED\xA0\x80\"}", "invalid UTF-8 in string", 1,
         7},
        {"open string", R"({"a":"abc)", "EOF while parsing a string", 1, 9},
        {"position on a later line", "{\n  \"a\": x\n}", "expected value", 2, 8},
        // The entries' failure, not the missing closing brace, is reported.
        {"bad entry of an unclosed object", R"({"a" 1)", "expected `:`", 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_json_object(c.text);
        // Ends the whole test at the first text that is accepted, because the lines below read
        // err().
        ASSERT_TRUE(result.is_err());
        EXPECT_EQ(result.err()->message, c.message);
        EXPECT_EQ(result.err()->line, c.line);
        EXPECT_EQ(result.err()->column, c.column);
    }
}

// The reports expected by the frame's tests repeat this wording, so a change here reaches them
// too.
TEST(JsonError, DescribesMessageLineAndColumn) {
    EXPECT_EQ((JsonError{"trailing characters", 1, 4}).describe(),
              "trailing characters at line 1 column 4");
}

} // namespace
} // namespace qev
