// The text forms of Track, Solution and SolutionData: round trips, the exact failures, the
// Solution reader's memory and work held to what the text delivers, and the readers'
// descriptions with the sink's own result passed on.
#include "metering/counters.h"
#include "qev-challenges/src/hypergraph/record_text_base64.h"
#include "qev-challenges/src/hypergraph/record_text_solution.h"
#include "qev-challenges/src/hypergraph/record_text_track.h"
#include "qev-challenges/src/hypergraph/record_text_varint.h"
#include "qev-challenges/src/hypergraph/solution_data.h"
#include "qev-challenges/src/hypergraph/zlib_stream.h"
#include "qev-challenges/tests/crafted_solution_texts.h"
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

// A success gives the word "read", which matches none of the expected messages, so a text accepted
// by mistake fails the comparison in the same way as a wrong message.
template <class T>
std::string failure(const rt::Result<T, RecordTextError>& result) {
    return result.is_err() ? result.err()->message : "read";
}

// A sink that takes nothing.
class FullSink final : public devbind::TextSink {
public:
    // Reports failure on the first write, so a caller that ignores the result can be told from one
    // that returns it.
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
        // The text already in the string shows that a description is added after it and replaces
        // nothing.
        std::string out = "before:";
        devbind::StringSink sink(out);
        EXPECT_TRUE(c.describe(sink));
        EXPECT_EQ(out, std::string("before:") + c.text);
        FullSink full;
        EXPECT_FALSE(c.describe(full)) << c.text;
    }
}

TEST(TrackText, RoundTrips) {
    // Includes both ends of the 32-bit range, 0 and 4294967295.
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
    // Splitting at commas makes an empty text one empty pair, and a trailing comma adds another.
    // An empty key is a bad pair, while an empty value is a bad value for a known key. A repeated
    // key is refused instead of the last one winning. Signs and spaces are not skipped, and
    // 4294967296 is one above what 32 bits hold.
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
    // The lengths cover two, one and no padding characters. The last case reaches the two
    // characters that are neither letters nor digits: FB FF BF splits into the six-bit groups 62,
    // 63, 62, 63, written as + / + /.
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
    // Beyond wrong lengths, characters and misplaced padding, this covers leftover bits that are
    // not zero. "Zh==" would give the same byte as "Zg==", since h is 33 and g is 32 and only the
    // upper two bits of that character count. "Zm9=" differs from "Zm8=" in the same way. Refusing
    // them leaves one text for given bytes.
    for (const char* bad :
         {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zh==", "Zm9=", "Zg=A", "Zm 9v"}) {
        EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
    }
}

TEST(SolutionText, RoundTrips) {
    // A fixed seed, and the generator's sequence is set by the standard, so each run sees the same
    // entries.
    std::mt19937 random(11);
    // The values sit at the edges of the variable-length integers: 128 is the first to need two
    // bytes, 16383 the last to fit in two, 16384 the first to need three, and 4294967295 takes
    // five.
    std::vector<std::vector<std::uint32_t>> partitions = {
        {}, {0}, {4294967295u, 0, 128, 16383, 16384}, std::vector<std::uint32_t>(5000, 63)};
    std::vector<std::uint32_t> shuffled;
    for (int i = 0; i < 20000; ++i) {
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
    EXPECT_EQ(write_solution_text(Solution{}), "eNpjAAAAAQAB")
        << "the count 0 in the fixed codes: the same text on every machine";
    // The uncompressed figure comes from 2 bytes of count and 5000 entries of one byte: 5002 bytes
    // round up to 1668 groups of three, or 6672 characters.
    EXPECT_LT(write_solution_text(Solution{PartitionVector(5000, 63)}).size(), 100u)
        << "against 6672 characters uncompressed";
}

// The count 9998 takes two bytes and the entries one byte each, so the serialisation has 10000
// bytes, which is 3334 groups of three or 13336 characters.
TEST(SolutionText, ARealSolutionIsAFifthShorterThanItsSerialisationInBase64) {
    const auto partition = test::saved_partition();
    ASSERT_EQ(partition.size(), 9998u);
    const std::string text = write_solution_text(Solution{PartitionVector(partition)});
    const std::size_t plain = encode_base64(test::serialised(partition)).size();
    RecordProperty("text_characters", static_cast<int>(text.size()));
    RecordProperty("plain_base64_characters", static_cast<int>(plain));
    EXPECT_EQ(plain, 13336u);
    // Four fifths, kept in integers: the text may have at most 10668 characters.
    EXPECT_LE(text.size() * 5, plain * 4) << text.size() << " characters";
    const auto read = read_solution_text(text, partition.size());
    ASSERT_TRUE(read.is_ok()) << failure(read);
    EXPECT_EQ(std::vector<std::uint32_t>(read.ok()->partition.begin(), read.ok()->partition.end()),
              partition);
}

// The second argument of the reader is an upper limit and not an exact count. Three entries pass
// under a limit of 3 or 4 and fail under 2.
TEST(SolutionText, ReadsAsManyEntriesAsItsReaderExpectsAndNoMore) {
    const std::string text = write_solution_text(Solution{PartitionVector(3, 7)});
    EXPECT_TRUE(read_solution_text(text, 3).is_ok());
    EXPECT_TRUE(read_solution_text(text, 4).is_ok()) << "a short partition is the evaluation's";
    EXPECT_EQ(failure(read_solution_text(text, 2)),
              "invalid serialisation: more entries than the 2 expected, expected a base64 "
              "encoding of the compressed compact binary serialisation of a Solution");
}

// Tests read the counter before and after a call and take the difference as what the call
// allocated, including what it has already released.
std::uint64_t counter(std::uint64_t& value) {
    return std::atomic_ref<std::uint64_t>(value).load();
}

// Fuel goes down as work is done, so the work of a call is the earlier reading minus the later
// one.
std::int64_t fuel_left() {
    return std::atomic_ref<std::int64_t>(__fuel_remaining).load();
}

// The serialisation's count of `entries`, and `zeros` entries of 0.
Bytes claim(std::uint64_t entries, std::size_t zeros = 0) {
    // The count and the entries need not agree, which is what the tests use: `claim(9998)`
    // promises 9998 entries and holds none. An entry of 0 takes one byte, so `zeros` is both a
    // number of entries and a number of bytes.
    Bytes serialised;
    append_varint(serialised, entries);
    serialised.resize(serialised.size() + zeros, 0);
    return serialised;
}

// The ending shared by the failures of the Solution reader, whichever step of the reading refused
// the text.
const std::string kExpected =
    ", expected a base64 encoding of the compressed compact binary serialisation of a Solution";

// The texts decode to far more than the reader should accept, so it has to stop part way. The
// message shows which limit stopped it, and the counter shows that it held no more than the
// expected entries call for.
TEST(SolutionText, RefusesABombWithinTheMemoryOfTheExpectedEntries) {
    struct Case {
        std::string name;
        std::uint64_t entries;
        Bytes prefix;
        std::string message;
    };
    // The limit of 50000 decoded bytes is 10 for the count and 5 for each of the 9998 entries. For
    // 100000 entries the same sum is 500010, and there the count or the surplus entry is noticed
    // before the decoded size is.
    const Case cases[] = {
        {"the expected count, then more bytes than its entries can take", 9998, claim(9998),
         "invalid compressed data: decoded size above the limit of 50000 bytes" + kExpected},
        {"a count above the expected one", 100000, claim(100001),
         "invalid serialisation: more entries than the 100000 expected" + kExpected},
        {"the expected count, then more entries than it", 100000, claim(100000, 1),
         "invalid serialisation: bytes after the last entry" + kExpected},
    };
    for (const Case& c : cases) {
        // As long as the limit lets a text be: it would decode to over a hundred times more.
        const std::string text = test::bomb_text(c.prefix, max_solution_text_length(c.entries));
        // Keeps the text close to the longest one allowed. A longer one would be refused for its
        // length, and a much shorter one would put less strain on the memory limit.
        ASSERT_GE(text.size(), max_solution_text_length(c.entries) - 52) << c.name;
        // Read after the text has been built, so that only the reader's own allocations are
        // counted.
        const std::uint64_t total = counter(__total_memory_usage);
        EXPECT_EQ(failure(read_solution_text(text, c.entries)), c.message) << c.name;
        // The output window, at most the expected entries, and the failure's text: neither the
        // decoded bytes nor the text's bytes are ever held.
        EXPECT_LE(counter(__total_memory_usage) - total,
                  2 * deflate::kWindowSize + 4 * c.entries + 1024)
            << c.name;
    }
}

TEST(SolutionText, RefusesATextLongerThanItsEntriesCanNeedBeforeReadingIt) {
    // Ten bytes of count and five an entry, in stored blocks of five bytes' header, in a zlib
    // stream of six bytes' frame, in base64.
    EXPECT_EQ(max_solution_text_length(0), 28u);
    // One entry means 15 bytes of serialisation, 5 of block header and 6 of frame. These 26 bytes
    // need 9 groups of three, which are 36 characters. With no entries it is 21 bytes, 7 groups
    // and 28 characters.
    EXPECT_EQ(max_solution_text_length(1), 36u);
    EXPECT_EQ(max_solution_text_length(kDefaultMaxSolutionEntries), 27964188u)
        << "20971530 bytes in 321 blocks";
    // For a count this large the limit stays at the largest value instead of wrapping round to a
    // small one, which would refuse texts that fit.
    EXPECT_EQ(max_solution_text_length(std::uint64_t{1} << 61), UINT64_MAX);
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t entries;
        std::string message;
    };
    // 67108864 characters, more than twice the default limit.
    const std::string bomb =
        test::bomb_text(claim(kDefaultMaxSolutionEntries), std::size_t{64} << 20);
    // The first two texts lie on either side of the limit for no entries, one base64 group apart.
    // Their content is equally useless, so the different messages show that the length is checked
    // before the decoding.
    const Case cases[] = {
        {"as long as no entries can need: read", std::string(28, 'A'), 0,
         "invalid compressed data: no zlib stream header" + kExpected},
        {"a group longer", std::string(32, 'A'), 0,
         "text too long: 32 characters, more than the 28 that 0 entries can need" + kExpected},
        {"a 64 MiB bomb at the default limit", bomb, kDefaultMaxSolutionEntries,
         "text too long: " + std::to_string(bomb.size()) +
             " characters, more than the 27964188 that 4194304 entries can need" + kExpected},
    };
    for (const Case& c : cases) {
        const std::uint64_t total = counter(__total_memory_usage);
        const std::int64_t fuel = fuel_left();
        EXPECT_EQ(failure(read_solution_text(c.text, c.entries)), c.message) << c.name;
        // The 28-character text is within its limit and goes on to the decoder, so the tighter
        // bounds are not meant for it.
        if (c.text.size() > max_solution_text_length(c.entries)) {
            // Refused before anything is decoded: no window, only the failure's text, and work
            // that does not grow with the text.
            EXPECT_LE(counter(__total_memory_usage) - total, 1024u) << c.name;
            // One flat bound serves both the 32-character text and the one of 64 MiB. Merely
            // walking through the longer one would go far beyond it.
            EXPECT_LE(fuel - fuel_left(), 20000) << c.name;
        }
    }
}

// The length limit must not refuse what the writer itself produces, even where compression gains
// little.
TEST(SolutionText, TheWritersTextOfTheLargestEntriesIsNotTooLong) {
    std::mt19937 random(12);
    std::vector<std::uint32_t> partition;
    for (int i = 0; i < 20000; ++i) {
        // The top four bits are set, so the entries take the full five bytes in the serialisation,
        // and the 28 random bits below leave little to compress.
        partition.push_back(0xF0000000u | static_cast<std::uint32_t>(random() >> 4));
    }
    const std::string text = write_solution_text(Solution{PartitionVector(partition)});
    EXPECT_LE(text.size(), max_solution_text_length(partition.size()));
    const auto read = read_solution_text(text, partition.size());
    ASSERT_TRUE(read.is_ok()) << failure(read);
    EXPECT_EQ(read.ok()->partition, PartitionVector(partition));
}

// The claimed count stays at 4194304 while the delivered entries vary. Reserving by the claim
// would take 16 MiB, at 4 bytes an entry, for a text of a few characters.
TEST(SolutionText, MemoryFollowsTheEntriesTheTextDeliversNotTheCountItClaims) {
    struct Case {
        std::string name;
        std::size_t delivered;
    };
    const Case cases[] = {
        {"none", 0},
        {"a few", 3},
        {"some thousands", 5000},
    };
    for (const Case& c : cases) {
        const std::string text =
            encode_base64(zlib_compress(claim(kDefaultMaxSolutionEntries, c.delivered)));
        if (c.delivered == 0) {
            EXPECT_EQ(text.size(), 16u);
        }
        // Taken after `text` is built and before the read, so the compression is not counted.
        const std::uint64_t total = counter(__total_memory_usage);
        EXPECT_EQ(failure(read_solution_text(text)), "invalid serialisation: the data ends after " +
                                                         std::to_string(c.delivered) +
                                                         " of 4194304 entries" + kExpected)
            << c.name;
        // The output window, twice the entries delivered at most, and the failure's text.
        const std::uint64_t allocated = counter(__total_memory_usage) - total;
        // Eight bytes for a delivered entry are twice its size, which leaves room for storage that
        // grows by doubling. For 5000 entries that is 40000 bytes.
        EXPECT_LE(allocated, 2 * deflate::kWindowSize + 8 * c.delivered + 1024) << c.name;
        EXPECT_LT(allocated, 100000u) << c.name;
    }
}

// A block that decodes to nothing still costs work, and the limit on decoded bytes never counts
// it. The work is therefore measured for each character of text and held to a multiple of what a
// real solution takes.
TEST(SolutionText, EmptyBlocksCostNoMoreFuelAByteThanARealSolution) {
    // The read has to succeed, since one that stopped early would spend little fuel and make the
    // text look cheap.
    const auto fuel_per_character = [](const std::string& text) {
        const std::int64_t before = fuel_left();
        const auto read = read_solution_text(text);
        EXPECT_TRUE(read.is_ok()) << failure(read);
        return static_cast<double>(before - fuel_left()) / static_cast<double>(text.size());
    };
    const double real =
        fuel_per_character(write_solution_text(Solution{PartitionVector(test::saved_partition())}));
    struct Case {
        std::string name;
        test::EmptyBlock kind;
        // Times the fuel a character of the real solution's text takes.
        double most;
    };
    // Fixed and stored blocks may cost no more than the real text. Dynamic ones are allowed 16
    // times as much, because their decoders are built anew for a block even when it holds nothing.
    const Case cases[] = {
        {"fixed codes, whose decoders are constants", test::EmptyBlock::fixed, 1},
        {"stored", test::EmptyBlock::stored, 1},
        {"dynamic codes, three decoders a block", test::EmptyBlock::dynamic, 16},
    };
    for (const Case& c : cases) {
        // A length of 1 MiB spreads the fixed costs of a read thinly and stays well below the
        // length limit for the default number of entries.
        const std::string text = test::empty_blocks_text(c.kind, std::size_t{1} << 20);
        ASSERT_GE(text.size(), (std::size_t{1} << 20) - 64) << c.name;
        const double empty = fuel_per_character(text);
        RecordProperty(c.name, std::to_string(empty) + " against " + std::to_string(real));
        EXPECT_LE(empty, c.most * real) << c.name << ": " << empty << " against " << real;
    }
}

TEST(SolutionText, RefusesWhatDoesNotFit) {
    const auto text_of = [](const Bytes& serialised) {
        return encode_base64(zlib_compress(serialised));
    };
    // The bytes 1, 5 are a complete partition with one entry, and the checksum closes the stream.
    // Changing one bit of the last byte thus leaves the checksum as the only thing wrong.
    Bytes bad_checksum = zlib_compress(Bytes{1, 5});
    bad_checksum.back() ^= 1;
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    // The cases follow the layers of the format: base64, then the zlib stream, then the
    // serialisation. An empty text is valid base64 for no bytes, so it fails only at the second
    // layer. In the entry above 32 bits, the last byte 0x10 is shifted by 28 and gives 2^32, one
    // too many. Entries are numbered from 0, so "entry 1" is the second. The bytes 1, 1, 1 are a
    // count, its one entry and one byte left over.
    const Case cases[] = {
        {"not base64", "AA*=", "invalid base64 text" + kExpected},
        {"base64 that goes wrong after the stream",
         text_of({1, 5}) + "A===", "invalid base64 text" + kExpected},
        {"nothing at all", "",
         "invalid compressed data: the compressed data ends early" + kExpected},
        {"not a zlib stream", encode_base64(Bytes{5, 1}),
         "invalid compressed data: no zlib stream header" + kExpected},
        {"a wrong checksum", encode_base64(bad_checksum),
         "invalid compressed data: an Adler-32 checksum that does not match the decoded bytes" +
             kExpected},
        {"no entry count", text_of({}), "invalid serialisation: no entry count" + kExpected},
        {"a count beyond the entries", text_of({3, 1, 2}),
         "invalid serialisation: the data ends after 2 of 3 entries" + kExpected},
        {"an entry above 32 bits", text_of({2, 1, 0x80, 0x80, 0x80, 0x80, 0x10}),
         "invalid serialisation: entry 1 is no 32-bit part index" + kExpected},
        {"an entry cut short", text_of({2, 1, 0x80}),
         "invalid serialisation: entry 1 is no 32-bit part index" + kExpected},
        {"bytes after the last entry", text_of({1, 1, 1}),
         "invalid serialisation: bytes after the last entry" + kExpected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(read_solution_text(c.text)), c.message) << c.name;
    }
}

// The reader takes the fields as they are: the metric need not agree with the partition, and both
// may reach the largest 32-bit value.
TEST(SolutionDataText, RoundTrips) {
    for (const SolutionData& data : {SolutionData{2, {0, 0, 0, 1, 1}}, SolutionData{0, {}},
                                     SolutionData{4294967295u, {4294967295u}}}) {
        const auto read = read_solution_data_text(write_solution_data_text(data));
        ASSERT_TRUE(read.is_ok()) << failure(read);
        EXPECT_EQ(*read.ok(), data);
    }
    // Fixes the exact output, with the metric first and no spaces. The reader is less strict, and
    // the text after it has the fields exchanged and spaces between the tokens.
    EXPECT_EQ(write_solution_data_text({2, {0, 1}}),
              R"({"connectivity_metric":2,"partition":[0,1]})");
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
    // An unknown field is refused rather than skipped, and its message ends with the description
    // of a field, not with that of the record. Text that is no object at all is reported with its
    // position. The value 4294967296 is one above the 32-bit range, and a single bad entry fails
    // the whole partition.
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
