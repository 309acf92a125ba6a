// The text forms of Track, Solution and SolutionData: round trips, the exact failures, and the
// readers' descriptions with the sink's own result passed on.
#include "qev-challenges/src/hypergraph/record_text_base64.h"
#include "qev-challenges/src/hypergraph/record_text_compression.h"
#include "qev-challenges/src/hypergraph/record_text_solution.h"
#include "qev-challenges/src/hypergraph/record_text_track.h"
#include "qev-challenges/src/hypergraph/solution_data.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph {
namespace {

using Bytes = std::vector<std::uint8_t>;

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
        std::string out = "before:";
        devbind::StringSink sink(out);
        EXPECT_TRUE(c.describe(sink));
        EXPECT_EQ(out, std::string("before:") + c.text);
        FullSink full;
        EXPECT_FALSE(c.describe(full)) << c.text;
    }
}

TEST(TrackText, RoundTrips) {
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
    for (const char* bad :
         {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v!A==", "Zh==", "Zm9=", "Zg=A", "Zm 9v"}) {
        EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
    }
}

TEST(Compression, RoundTripsAndShrinksRepetitiveBytes) {
    std::mt19937 random(7);
    std::vector<Bytes> inputs = {{}, {1}, {1, 2, 3}, Bytes(1000, 9)};
    Bytes pattern;
    for (int i = 0; i < 5000; ++i) {
        pattern.push_back(static_cast<std::uint8_t>(i % 64));
    }
    inputs.push_back(pattern);
    Bytes noise;
    for (int i = 0; i < 3000; ++i) {
        noise.push_back(static_cast<std::uint8_t>(random()));
    }
    inputs.push_back(noise);
    for (const Bytes& input : inputs) {
        const Bytes compressed = compress(input);
        EXPECT_EQ(decompress(compressed), input) << input.size() << " bytes";
    }
    EXPECT_LT(compress(Bytes(1000, 9)).size(), 40u);
    EXPECT_LT(compress(pattern).size(), pattern.size() / 10);
    EXPECT_LE(compress(noise).size(), noise.size() + noise.size() / 128 + 1);
}

TEST(Compression, RefusesTokensThatDoNotDecode) {
    const std::vector<Bytes> bad = {
        {2, 'a', 'b'},       // three literals announced, two given
        {128, 1},            // a copy before any output
        {0, 'a', 128, 2},    // from further back than the output reaches
        {0, 'a', 128, 0},    // distance 0
        {0, 'a', 128},       // no distance
        {0, 'a', 128, 0x81}, // a distance that does not end
        {0, 'a', 128, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
         0x02}, // a distance beyond 64 bits
    };
    for (const Bytes& tokens : bad) {
        EXPECT_EQ(decompress(tokens), std::nullopt) << tokens.size() << " bytes";
    }
    EXPECT_EQ(decompress(Bytes{0, 'a', 129, 1}), (Bytes{'a', 'a', 'a', 'a', 'a', 'a'}))
        << "a copy may overlap what it writes";
}

TEST(SolutionText, RoundTrips) {
    std::mt19937 random(11);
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
    EXPECT_EQ(write_solution_text(Solution{}), "AAA=") << "one literal: the count 0";
    EXPECT_LT(write_solution_text(Solution{PartitionVector(5000, 63)}).size(), 200u)
        << "against 6672 characters uncompressed";
}

TEST(SolutionText, RefusesWhatDoesNotFit) {
    const std::string expected =
        ", expected a base64 encoding of the compressed compact binary serialisation of a "
        "Solution";
    const auto text_of = [](const Bytes& serialised) {
        return encode_base64(compress(serialised));
    };
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"not base64", "AA*=", "invalid base64 text" + expected},
        {"bad tokens", encode_base64(Bytes{5, 1}), "invalid compressed data" + expected},
        {"nothing at all", "", "invalid serialisation: no entry count that fits" + expected},
        {"a count beyond the bytes", text_of({3, 1, 2}),
         "invalid serialisation: no entry count that fits" + expected},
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
    for (const SolutionData& data : {SolutionData{2, {0, 0, 0, 1, 1}}, SolutionData{0, {}},
                                     SolutionData{4294967295u, {4294967295u}}}) {
        const auto read = read_solution_data_text(write_solution_data_text(data));
        ASSERT_TRUE(read.is_ok()) << failure(read);
        EXPECT_EQ(*read.ok(), data);
    }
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
