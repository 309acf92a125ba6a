// The text forms of Track, Solution and SolutionData: round trips, the exact failures, and the
// readers' descriptions with the sink's own result passed on.
#include "metering/counters.h"
#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"
#include "qev-challenges/src/hypergraph/record_text_base64.h"
#include "qev-challenges/src/hypergraph/record_text_solution.h"
#include "qev-challenges/src/hypergraph/record_text_track.h"
#include "qev-challenges/src/hypergraph/solution_data.h"
#include "qev-challenges/src/hypergraph/zlib_stream.h"
#include "qev-challenges/tests/deflate_fixture.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the fixed word "read" for a success, so a test that expects a refusal shows a plain text
// mismatch instead of dereferencing a missing error. It can also be streamed after an assertion,
// whatever the result holds.
template <class T>
std::string failure(const rt::Result<T, RecordTextError>& result) {
    return result.is_err() ? result.err()->message : "read";
}

// A sink that takes nothing.
class FullSink final : public devbind::TextSink {
public:
    bool write(std::string_view) override { return false; }
};

TEST(RecordTextDescriptions, EachWritesOnlyItsTextAndPassesOnTheSinksResult) {
    struct Case {
        bool (*describe)(devbind::TextSink&);
        const char* text;
    };
    const Case cases[] = {
        {describe_track_text, "a string of the form 'key=value,key=value'"},
        {describe_solution_text,
         "a base64 encoding of the compressed compact binary serialisation of a Solution"},
        {describe_solution_data, "struct SolutionData"},
        {describe_solution_data_field, "field identifier"},
    };
    for (const Case& c : cases) {
        // The sink starts with text in it, so a describer that replaced the contents instead of
        // appending would be caught.
        std::string out = "before:";
        devbind::StringSink sink(out);
        EXPECT_TRUE(c.describe(sink));
        EXPECT_EQ(out, std::string("before:") + c.text);
        FullSink full;
        EXPECT_FALSE(c.describe(full)) << c.text;
    }
}

TEST(TrackText, RoundTrips) {
    // Includes both ends of the 32-bit range; 4294967295 is the largest count the text form may
    // carry.
    for (const std::uint32_t n : {0u, 1u, 1000u, 4294967295u}) {
        const std::string text = write_track_text(Track{n});
        EXPECT_EQ(text, "num_hyperedges=" + std::to_string(n));
        const auto read = read_track_text(text);
        ASSERT_TRUE(read.is_ok()) << failure(read);
        EXPECT_EQ(read.ok()->num_hyperedges, n);
    }
}

TEST(TrackText, RefusesWhatDoesNotFit) {
    const std::string expected = ", expected a string of the form 'key=value,key=value'";
    struct Case {
        const char* text;
        std::string message;
    };
    // The text is split at commas before keys are looked at, so an empty text and a trailing comma
    // both give the empty pair "". A missing key makes the pair invalid, not the key unknown,
    // while a missing value is reported against its key. Values are bare digits: a sign or a
    // leading space is refused, and so is 4294967296, one above the largest 32-bit number.
    const Case cases[] = {
        {"", "invalid pair \"\"" + expected},
        {"num_hyperedges", "invalid pair \"num_hyperedges\"" + expected},
        {"=5", "invalid pair \"=5\"" + expected},
        {"num_hyperedges=5,", "invalid pair \"\"" + expected},
        {"nodes=5", "unknown key \"nodes\"" + expected},
        {"num_hyperedges=5,num_hyperedges=6", "duplicate key \"num_hyperedges\"" + expected},
        {"num_hyperedges=", "invalid value \"\" for key \"num_hyperedges\"" + expected},
        {"num_hyperedges=-1", "invalid value \"-1\" for key \"num_hyperedges\"" + expected},
        {"num_hyperedges= 5", "invalid value \" 5\" for key \"num_hyperedges\"" + expected},
        {"num_hyperedges=4294967296",
         "invalid value \"4294967296\" for key \"num_hyperedges\"" + expected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(read_track_text(c.text)), c.message) << c.text;
    }
}

TEST(Base64, EncodesWithPaddingAndDecodesStrictly) {
    struct Case {
        Bytes bytes;
        const char* text;
    };
    // The lengths cover each remainder modulo 3, which decides the padding: one byte left over
    // takes "==", two take "=". The last case splits into the six-bit values 62, 63, 62, 63 and so
    // uses the two characters that are neither letters nor digits.
    const Case cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_base64(c.bytes), c.text);
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
    }
    // Missing, misplaced or excess padding, foreign characters and white space are all refused. So
    // are unused bits that are not zero: "Zg==" and "Zh==" would both give the byte 'f', but 'h'
    // is 33, whose low four bits are 0001, and "Zm9=" leaves 01 in its last two. Each byte
    // sequence thus has a single accepted text.
    for (const char* bad :
         {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zh==", "Zm9=", "Zg=A", "Zm 9v"}) {
        EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
    }
}

TEST(SolutionText, RoundTrips) {
    std::mt19937 random(11);
    // The serialisation stores seven bits a byte, so these values sit where the length changes:
    // 128 is the first to take two bytes, 16383 the last, 16384 the first to take three, and
    // 4294967295 takes five.
    std::vector<std::vector<std::uint32_t>> partitions = {
        {}, {0}, {4294967295u, 0, 128, 16383, 16384}, std::vector<std::uint32_t>(5000, 63)};
    std::vector<std::uint32_t> shuffled;
    for (int i = 0; i < 20000; ++i) {
        // The engine has a fixed seed and its sequence is set by the C++ standard, so a failure
        // here repeats on the next run.
        shuffled.push_back(random() % 64);
    }
    partitions.push_back(shuffled);
    for (const auto& partition : partitions) {
        const Solution solution{PartitionVector(partition)};
        const std::string text = write_solution_text(solution);
        const auto read = read_solution_text(text);
        ASSERT_TRUE(read.is_ok()) << failure(read);
        EXPECT_EQ(read.ok()->partition, solution.partition) << partition.size() << " entries";
    }
    // Nine bytes in base64: two of header, three for a block holding the single byte 0 and its end
    // code (3 + 8 + 7 bits), and four of checksum. A change to the compressor's choices for tiny
    // inputs shows up here first.
    EXPECT_EQ(write_solution_text(Solution{}), "eNpjAAAAAQAB")
        << "the count 0 in the fixed codes: the same text on every machine";
    // Uncompressed, the count takes two bytes and each 63 one, 5002 bytes in all, which makes 1668
    // groups of four characters.
    EXPECT_LT(write_solution_text(Solution{PartitionVector(5000, 63)}).size(), 100u)
        << "against 6672 characters uncompressed";
}

TEST(SolutionText, ARealSolutionIsAFifthShorterThanItsSerialisationInBase64) {
    const auto partition = test::saved_partition();
    ASSERT_EQ(partition.size(), 9998u);
    const std::string text = write_solution_text(Solution{PartitionVector(partition)});
    const std::size_t plain = encode_base64(test::serialised(partition)).size();
    RecordProperty("text_characters", static_cast<int>(text.size()));
    RecordProperty("plain_base64_characters", static_cast<int>(plain));
    // 9998 one-byte entries behind a two-byte count are 10000 bytes, or 3334 base64 groups.
    EXPECT_EQ(plain, 13336u);
    // Multiplying both sides keeps the ratio in whole numbers: against 13336 characters, the text
    // may have at most 10668.
    EXPECT_LE(text.size() * 5, plain * 4) << text.size() << " characters";
    // Passes the exact entry count as the limit, so this also checks that a full-size partition is
    // not refused at the boundary.
    const auto read = read_solution_text(text, partition.size());
    ASSERT_TRUE(read.is_ok()) << failure(read);
    EXPECT_EQ(std::vector<std::uint32_t>(read.ok()->partition.begin(), read.ok()->partition.end()),
              partition);
}

TEST(SolutionText, ReadsAsManyEntriesAsItsReaderExpectsAndNoMore) {
    const std::string text = write_solution_text(Solution{PartitionVector(3, 7)});
    EXPECT_TRUE(read_solution_text(text, 3).is_ok());
    EXPECT_TRUE(read_solution_text(text, 4).is_ok()) << "a short partition is the evaluation's";
    // The message names the limit of 2, not the 3 entries the text announces.
    EXPECT_EQ(failure(read_solution_text(text, 2)),
              "invalid serialisation: more entries than the 2 expected, expected a base64 "
              "encoding of the compressed compact binary serialisation of a Solution");
}

// Takes a non-const reference because an atomic_ref to a non-const integer cannot be bound to a
// const one.
std::uint64_t counter(std::uint64_t& value) {
    return std::atomic_ref<std::uint64_t>(value).load();
}

// A 64 MiB text of a stream that would decode to about 8 GiB: the serialisation `prefix`, then
// copies of 258 bytes at distance 1, 13 bits each, as long as the text lasts. No block ends.
std::string bomb_text(const Bytes& prefix) {
    const auto lengths = deflate::fixed_literal_length_lengths();
    const auto codes = deflate::canonical_codes(lengths);
    deflate::BitWriter bits;
    // These two bytes are a valid zlib header: read as one big-endian number, 0x7801 is 30721, a
    // multiple of 31 as the format requires. The reader therefore gets as far as the block.
    bits.write_byte(0x78);
    bits.write_byte(0x01);
    // The lowest bit marks the final block and the two above it give the block type. Since the
    // end-of-block code is never written, the stream can only stop by running out or by being
    // refused.
    bits.write(1 | (deflate::kFixedBlock << 1), 3);
    for (const std::uint8_t byte : prefix) {
        bits.write(codes[byte], lengths[byte]);
    }
    // Symbol 285 stands for length 258 without extra bits, and the five zero bits are the code for
    // distance 1. Each copy therefore repeats the last byte of the prefix, which must not be
    // empty, as there would be nothing to copy from.
    const auto copy = [&] {
        bits.write(codes[285], lengths[285]);
        bits.write(0, 5);
    };
    // Each copy moves the position by 13 bits, 5 modulo 8, so a byte boundary comes within seven
    // copies. The prefix 0x8E 0x4E, for instance, ends at bit 16 + 3 + 8 + 8 = 35, and one copy
    // brings it to 48. Without this alignment the repeated bytes appended later would be read at
    // the wrong bit offset.
    while (bits.bit_count() % 8 != 0) {
        copy();
    }
    // Eight copies fill 13 bytes exactly, and three times that is a whole number of base64
    // groups, so the text goes on by repeating those.
    Bytes stream = std::move(bits).finish();
    deflate::BitWriter periods;
    // 24 copies of 13 bits are 312 bits, or 39 bytes, which encode to 52 characters without
    // padding.
    for (int i = 0; i < 3 * 8; ++i) {
        periods.write(codes[285], lengths[285]);
        periods.write(0, 5);
    }
    const Bytes three_periods = std::move(periods).finish();
    // Adding 13 bytes raises the remainder modulo 3 by one, so at most two rounds are needed.
    // Otherwise the first encoding would end in "=", and the text appended after it would make the
    // base64 invalid.
    while (stream.size() % 3 != 0) {
        stream.insert(stream.end(), three_periods.begin(), three_periods.begin() + 13);
    }
    std::string text = encode_base64(stream);
    const std::string repeated = encode_base64(three_periods);
    constexpr std::size_t kTextCharacters = std::size_t{64} << 20;
    text.reserve(kTextCharacters);
    while (text.size() + repeated.size() <= kTextCharacters) {
        text += repeated;
    }
    return text;
}

TEST(SolutionText, RefusesA64MiBTextWithinTheMemoryOfTheExpectedEntries) {
    const std::string expected_text =
        ", expected a base64 encoding of the compressed compact binary serialisation of a Solution";
    struct Case {
        std::string name;
        std::uint64_t entries;
        Bytes prefix;
        std::string message;
    };
    // The prefixes are entry counts, low seven bits first: 0x8E 0x4E is 14 + 78 * 128 = 9998, and
    // 0xA0 0x8D 0x06 is 32 + 13 * 128 + 6 * 16384 = 100000. The five-byte prefix is 2^32, above
    // its expected count, so it is refused on the count alone. In the other two the copied byte,
    // 78 or 6, is a complete entry by itself, so the entries stay valid and only their excess is
    // at fault.
    const Case cases[] = {
        {"the expected count, then more bytes than its entries can take",
         9998,
         {0x8E, 0x4E},
         "invalid compressed data: decoded size above the limit of 50000 bytes" + expected_text},
        {"a count above the expected one",
         100000,
         {0x80, 0x80, 0x80, 0x80, 0x10},
         "invalid serialisation: more entries than the 100000 expected" + expected_text},
        {"the expected count, then more entries than it",
         100000,
         {0xA0, 0x8D, 0x06},
         "invalid serialisation: bytes after the last entry" + expected_text},
    };
    for (const Case& c : cases) {
        const std::string text = bomb_text(c.prefix);
        // The builder stops when another 52 characters would pass 64 MiB, so the text may fall
        // short by less than that.
        ASSERT_GE(text.size(), (std::size_t{64} << 20) - 52) << c.name;
        // Read after the text is built, so only the reader's own storage and the failure's text
        // count below. With 100000 entries the share allowed for entries is 400000 bytes, a small
        // fraction of the text's length.
        const std::uint64_t total = counter(__total_memory_usage);
        EXPECT_EQ(failure(read_solution_text(text, c.entries)), c.message) << c.name;
        // The output window, at most the expected entries, and the failure's text: neither the
        // decoded bytes nor the text's bytes are ever held.
        EXPECT_LE(counter(__total_memory_usage) - total,
                  2 * deflate::kWindowSize + 4 * c.entries + 1024)
            << c.name;
    }
}

TEST(SolutionText, RefusesWhatDoesNotFit) {
    const std::string expected =
        ", expected a base64 encoding of the compressed compact binary serialisation of a "
        "Solution";
    // Wraps the bytes in a sound stream with a matching checksum, so the cases built with it get
    // past decompression and fail on the serialisation.
    const auto text_of = [](const Bytes& serialised) {
        return encode_base64(zlib_compress(serialised));
    };
    Bytes bad_checksum = zlib_compress(Bytes{1, 5});
    // The checksum is the last four bytes of the stream, so flipping a bit of the last byte leaves
    // the header and the blocks intact.
    bad_checksum.back() ^= 1;
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    // The cases follow the layers of the reader: base64, then the zlib stream, then the
    // serialisation. An empty text is valid base64 and so fails one layer later, as a stream that
    // ends early. Entries are numbered from 0: in {2, 1, 0x80, 0x80, 0x80, 0x80, 0x10} entry 0 is
    // 1 and entry 1 is 2^32, one too large. In {2, 1, 0x80} the last byte announces another that
    // never comes.
    const Case cases[] = {
        {"not base64", "AA*=", "invalid base64 text" + expected},
        {"base64 that goes wrong after the stream",
         text_of({1, 5}) + "A===", "invalid base64 text" + expected},
        {"nothing at all", "",
         "invalid compressed data: the compressed data ends early" + expected},
        {"not a zlib stream", encode_base64(Bytes{5, 1}),
         "invalid compressed data: no zlib stream header" + expected},
        {"a wrong checksum", encode_base64(bad_checksum),
         "invalid compressed data: an Adler-32 checksum that does not match the decoded bytes" +
             expected},
        {"no entry count", text_of({}), "invalid serialisation: no entry count" + expected},
        {"a count beyond the entries", text_of({3, 1, 2}),
         "invalid serialisation: the data ends after 2 of 3 entries" + expected},
        {"an entry above 32 bits", text_of({2, 1, 0x80, 0x80, 0x80, 0x80, 0x10}),
         "invalid serialisation: entry 1 is no 32-bit part index" + expected},
        {"an entry cut short", text_of({2, 1, 0x80}),
         "invalid serialisation: entry 1 is no 32-bit part index" + expected},
        {"bytes after the last entry", text_of({1, 1, 1}),
         "invalid serialisation: bytes after the last entry" + expected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(read_solution_text(c.text)), c.message) << c.name;
    }
}

TEST(SolutionDataText, RoundTrips) {
    // Beside an ordinary record, these cover an empty partition and the largest 32-bit value in
    // both fields.
    for (const SolutionData& data : {SolutionData{2, {0, 0, 0, 1, 1}}, SolutionData{0, {}},
                                     SolutionData{4294967295u, {4294967295u}}}) {
        const auto read = read_solution_data_text(write_solution_data_text(data));
        ASSERT_TRUE(read.is_ok()) << failure(read);
        EXPECT_EQ(*read.ok(), data);
    }
    EXPECT_EQ(write_solution_data_text({2, {0, 1}}),
              R"({"connectivity_metric":2,"partition":[0,1]})");
    // The writer has one fixed field order and no spaces, but the reader has to accept either
    // order and white space between tokens.
    const auto spaced =
        read_solution_data_text(R"( { "partition" : [3] , "connectivity_metric" : 1 } )");
    ASSERT_TRUE(spaced.is_ok()) << failure(spaced);
    EXPECT_EQ(*spaced.ok(), (SolutionData{1, {3}}));
}

TEST(SolutionDataText, RefusesWhatDoesNotFit) {
    const std::string record = ", expected struct SolutionData";
    struct Case {
        const char* text;
        std::string message;
    };
    // Each record has a single fault, so the message does not depend on which check runs first. An
    // unknown field is refused even when both required ones are present, and its message ends with
    // the field description instead of the record's. A bad element, such as 4294967296 as the
    // second entry, is reported against the whole field, without its position.
    const Case cases[] = {
        {"[1]", "invalid record text (invalid type: sequence, expected a map at line 1 column 1)" +
                    record},
        {R"({"connectivity_metric":1,"partition":[],"extra":0})",
         "unknown field \"extra\", expected field identifier"},
        {R"({"partition":[]})", "missing field \"connectivity_metric\"" + record},
        {R"({"connectivity_metric":1})", "missing field \"partition\"" + record},
        {R"({"connectivity_metric":-1,"partition":[]})",
         "invalid value for field \"connectivity_metric\"" + record},
        {R"({"connectivity_metric":1,"partition":[0,4294967296]})",
         "invalid value for field \"partition\"" + record},
        {R"({"connectivity_metric":1,"partition":"0"})",
         "invalid value for field \"partition\"" + record},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(read_solution_data_text(c.text)), c.message) << c.text;
    }
}

} // namespace
} // namespace qev_challenges::hypergraph
