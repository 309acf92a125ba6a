// The project's zlib streams on their own: round trips through every block type, each fault of
// a hand-made stream named, the output limit kept while decoding, length-limited codes, and the
// same bytes on every machine.
#include "qev-challenges/src/hypergraph/zlib_stream.h"
#include "qev-challenges/tests/deflate_fixture.h"

#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace qev_challenges::hypergraph {
namespace {

using deflate::InflateFault;
using test::Bytes;
using test::StreamWriter;

// Feeds inputs to the compressor and decoder and compares bytes, sizes and named faults.
// Compressor tests take generated input through zlib_compress and usually back through
// zlib_decompress. Decoder tests build streams bit by bit instead, so they can hold faults that a
// compressor would not write. For dynamic blocks, a HandMadeHeader filled from Runs goes through
// dynamic_block, which leaves the writer open for data, or through dynamic_stream, which closes it
// straight after the header. The last tests call the code-length and checksum routines directly.
// Pinned sizes and sums make a change in the output show even when the round trip still works.
std::string fault_name(const rt::Result<Bytes, deflate::InflateError>& result) {
    return result.is_ok() ? "decoded" : result.err()->describe();
}

// The block type of the first block of a stream from zlib_compress.
unsigned first_block_type(const Bytes& stream) {
    // Bytes 0 and 1 are the zlib header. In byte 2 the lowest bit is the final-block flag and the
    // next two are the type, so 0x03 (binary 011) is a final block of type 1. A stream of under
    // three bytes makes at() throw.
    return (stream.at(2) >> 1) & 3;
}

TEST(ZlibStream, RoundTripsEveryCornerInput) {
    for (const auto& input : test::corner_inputs()) {
        const Bytes stream = zlib_compress(input.bytes);
        // The limit is the exact input size, so this also checks that output which just reaches
        // the limit is accepted.
        const auto decoded = zlib_decompress(stream, input.bytes.size());
        ASSERT_TRUE(decoded.is_ok()) << input.name << ": " << fault_name(decoded);
        EXPECT_EQ(*decoded.ok(), input.bytes) << input.name;
    }
}

TEST(ZlibStream, ChoosesTheBlockTypeThatTakesFewestBits) {
    struct Case {
        std::string name;
        Bytes bytes;
        unsigned type;
    };
    // Evenly spread bytes cost 8 or 9 bits each as fixed literals but 8 when stored, while four
    // values need only about 2 bits each in a code of their own. For six letters, the table of a
    // dynamic block would cost more than it saves.
    const Case cases[] = {
        {"nothing: one fixed end of block", {}, deflate::kFixedBlock},
        {"a few bytes", {'a', 'b', 'c', 'a', 'b', 'c'}, deflate::kFixedBlock},
        {"random bytes", test::random_bytes(4000, 5), deflate::kStoredBlock},
        {"few distinct bytes", test::random_bytes(4000, 6, 4), deflate::kDynamicBlock},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_block_type(zlib_compress(c.bytes)), c.type) << c.name;
    }
    // After the two header bytes come 3 bits of block header and the 7 zero bits of the end of
    // block. These 10 bits are padded to two bytes, 03 00. The last four bytes are the checksum of
    // no data, 1, high byte first.
    EXPECT_EQ(zlib_compress({}), (Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    const Bytes noise = test::random_bytes(200000, 1);
    // The 6 is the header and checksum. A stored block holds at most 65535 bytes, so 200000 bytes
    // need at least four blocks, or 20 bytes of block headers. The bound allows 200, leaving room
    // for shorter blocks.
    EXPECT_LE(zlib_compress(noise).size(), noise.size() + noise.size() / 1000 + 6)
        << "stored, at 5 bytes a block";
    EXPECT_LT(zlib_compress(Bytes(100000, 0)).size(), 200u) << "runs at distance 1";
}

// A partition on which the encoder's choices show in its size: runs of one part; a stretch of
// two parts repeated from 12000 entries back, beyond 1500 nearer places for each string of three
// entries, so that only a long hash chain reaches the copy; stretches of four parts, where a
// match put off by a place is often beaten, each partly repeated from further on; and parts
// whose mix changes from stretch to stretch, so that where the blocks end matters.
std::vector<std::uint32_t> structured_partition() {
    std::mt19937 random(17);
    std::vector<std::uint32_t> parts;
    // Appends n parts drawn from first_part up to first_part + part_count - 1, so part_count must
    // not be 0. All draws share one generator, so adding, removing or moving a call changes
    // everything drawn after it. The remainder is used because the results of the standard
    // distributions differ between libraries.
    const auto add = [&](int n, std::uint32_t first_part, std::uint32_t part_count) {
        for (int i = 0; i < n; ++i) {
            parts.push_back(first_part + random() % part_count);
        }
    };
    for (int run = 0; run < 60; ++run) {
        parts.insert(parts.end(), 1 + random() % 40, random() % 64);
    }
    const std::size_t two_parts = parts.size();
    add(12000, 0, 2);
    parts.insert(parts.end(), parts.begin() + two_parts + 500, parts.begin() + two_parts + 3500);
    for (std::uint32_t stretch = 0; stretch < 12; ++stretch) {
        const std::size_t four_parts = parts.size();
        add(2500, 4 * (stretch % 4) + 8, 4);
        // The number of parts in the mix grows by 7 with each stretch and starts again after
        // eight. Stretch 3, for example, draws its 2500 entries from parts 20 to 23 and then 1500
        // from parts 0 to 28.
        add(1500, 0, 8 + 7 * (stretch % 8));
        const std::size_t skip = random() % 200;
        parts.insert(parts.end(), parts.begin() + four_parts + skip,
                     parts.begin() + four_parts + 2000);
    }
    return parts;
}

TEST(ZlibStream, AStructuredPartitionCompressesToItsPinnedSize) {
    const Bytes serialised = test::serialised(structured_partition());
    const Bytes stream = zlib_compress(serialised);
    // Checked before the compressed size, so that a changed generator or serialisation is reported
    // as such and not mistaken for a change in the encoder.
    ASSERT_EQ(serialised.size(), 86972u);
    // Chains a quarter as long give 27744 bytes, no lazy step 27337, blocks of half or twice as
    // many tokens 26481 and 27399.
    EXPECT_EQ(stream.size(), 27204u);
    const auto decoded = zlib_decompress(stream, serialised.size());
    ASSERT_TRUE(decoded.is_ok()) << fault_name(decoded);
    EXPECT_EQ(*decoded.ok(), serialised);
}

TEST(ZlibStream, TheSameBytesGiveTheSameStreamOnEveryMachine) {
    // Written on x86-64 and checked on aarch64 alike.
    EXPECT_EQ(zlib_compress(Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}),
              (Bytes{0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x86, 0x23, 0x00, 0x1D, 0xE0, 0x04, 0x99}));
    const Bytes stream = zlib_compress(test::serialised(test::saved_partition()));
    // The sum is taken over the compressed stream, not the data in it, and stands in for listing
    // all its bytes. A different match, block boundary or code table will show here even if the
    // size stays the same.
    Adler32 checksum;
    checksum.update(stream);
    EXPECT_EQ(stream.size(), 7549u);
    EXPECT_EQ(checksum.value(), 2917505627u);
}

// A dynamic block's header: the three counts, the code-length code's lengths in their sending
// order, then code-length symbols sent in that code (each with its extra bits).
struct HandMadeHeader {
    // The header stores this count less 257 in five bits, so 257 is the least it can express: 256
    // literals and the end of block. Values up to 288 fit the field, which lets a test send a
    // count the decoder must refuse.
    unsigned literals = 257;
    unsigned distances = 1;
    std::vector<std::uint8_t> code_length_lengths; // by code-length symbol
    // Each pair is a symbol and the raw value of its extra bits, not the repeat count: {16, 0}
    // repeats the previous length three times, and {18, 127} stands for 138 zeros.
    std::vector<std::pair<unsigned, std::uint32_t>> symbols;
};

// Writes the header as given, without checking it, so that faulty ones can be made.
// code_length_lengths needs an entry for each code-length symbol, because the loop below indexes
// it by symbol. The writer is returned unfinished so that the caller can add data and a trailer.
StreamWriter dynamic_block(const HandMadeHeader& header) {
    StreamWriter writer;
    writer.block(true, deflate::kDynamicBlock)
        .bits(header.literals - 257, 5)
        .bits(header.distances - 1, 5)
        .bits(deflate::kCodeLengthSymbols - 4, 4);
    for (const unsigned symbol : deflate::kCodeLengthOrder) {
        writer.bits(header.code_length_lengths[symbol], 3);
    }
    const auto codes = deflate::canonical_codes(header.code_length_lengths);
    for (const auto& [symbol, extra] : header.symbols) {
        writer.bits(codes[symbol], header.code_length_lengths[symbol]);
        const unsigned extra_bits = symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
        writer.bits(extra, extra_bits);
    }
    return writer;
}

// Ends the stream right after the header, with no data or checksum. It suits faults that the
// decoder must find while reading the header; a valid header would only run into the end of the
// input.
Bytes dynamic_stream(const HandMadeHeader& header) {
    return dynamic_block(header).finish();
}

using Runs = std::vector<std::pair<unsigned, std::uint32_t>>;

// A complete code-length code: eight symbols of three bits.
std::vector<std::uint8_t> three_bit_code_length_code() {
    // Symbols not listed below keep length 0 and have no code. Putting one of them in a header's
    // symbols, say 3, would write zero bits for it and silently shift the meaning of what follows.
    std::vector<std::uint8_t> lengths(deflate::kCodeLengthSymbols, 0);
    for (const unsigned symbol : {0u, 1u, 2u, 8u, 9u, 16u, 17u, 18u}) {
        lengths[symbol] = 3;
    }
    return lengths;
}

Runs operator+(Runs a, const Runs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n code lengths of zero.
Runs zeros(unsigned n) {
    // Symbol 18 covers 11 to 138 zeros and carries the count less 11, so longer runs are split and
    // a remainder under 11 is sent as single zeros. For n = 140 this gives {18, 127} and then two
    // {0, 0}; for n = 255 it gives {18, 127} and {18, 106}.
    Runs runs;
    for (; n >= 11; n -= std::min(n, 138u)) {
        runs.push_back({18, std::min(n, 138u) - 11});
    }
    for (; n > 0; --n) {
        runs.push_back({0, 0});
    }
    return runs;
}

TEST(ZlibStream, DecodesHandMadeStreams) {
    struct Case {
        std::string name;
        Bytes stream;
        Bytes decoded;
    };
    Bytes far = test::random_bytes(deflate::kWindowSize, 8);
    Bytes far_decoded = far;
    // The expected output is the window followed by its own first 258 bytes, which is what a copy
    // from 32768 back yields once exactly 32768 bytes have been written.
    far_decoded.insert(far_decoded.end(), far.begin(), far.begin() + 258);
    StreamWriter far_stream;
    // Stored data starts on a byte boundary, so five zero bits fill up the byte begun by the 3-bit
    // block header. The length is then sent twice, the second time with all 16 bits flipped.
    far_stream.block(false, deflate::kStoredBlock)
        .bits(0, 5)
        .bits(deflate::kWindowSize, 16)
        .bits(deflate::kWindowSize ^ 0xFFFF, 16);
    for (const std::uint8_t byte : far) {
        far_stream.bits(byte, 8);
    }
    // Length 258, distance 32768: code 29 with 13 extra bits all ones.
    far_stream.block(true, deflate::kFixedBlock)
        .fixed_symbol(285)
        .fixed_distance(29)
        .bits(8191, 13)
        .fixed_symbol(deflate::kEndOfBlock)
        .trailer(far_decoded);
    // In the last case the repeat runs from the literal/length lengths into the distance lengths,
    // which form one sequence. 255 zeros, one length and three repeats make 259, exactly 257 + 2,
    // so the repeat supplies the end of block and both distance codes.
    const Case cases[] = {
        {"an empty stored block then an empty fixed block",
         StreamWriter()
             .block(false, deflate::kStoredBlock)
             .bits(0, 5)
             .bits(0, 16)
             .bits(0xFFFF, 16)
             .block(true, deflate::kFixedBlock)
             .fixed_symbol(deflate::kEndOfBlock)
             .trailer({})
             .finish(),
         {}},
        {"a run at distance 1 of the longest length",
         StreamWriter()
             .block(true, deflate::kFixedBlock)
             .fixed_symbol('x')
             .fixed_symbol(285)
             .fixed_distance(0)
             .fixed_symbol(deflate::kEndOfBlock)
             .trailer(Bytes(259, 'x'))
             .finish(),
         Bytes(259, 'x')},
        {"a copy from the longest distance", far_stream.finish(), far_decoded},
        // Literal 255 and the end of block, codes 0 and 1; two distance codes of one bit.
        {"a repeat of a code length that ends at the last length",
         dynamic_block({257, 2, three_bit_code_length_code(), zeros(255) + Runs{{1, 0}, {16, 0}}})
             .bits(0, 1)
             .bits(1, 1)
             .trailer({255})
             .finish(),
         {255}},
    };
    for (const Case& c : cases) {
        // The limit is far above the largest expected output, 33026 bytes, so it cannot be what
        // makes a case fail.
        const auto decoded = zlib_decompress(c.stream, 1 << 20);
        ASSERT_TRUE(decoded.is_ok()) << c.name << ": " << fault_name(decoded);
        EXPECT_EQ(*decoded.ok(), c.decoded) << c.name;
    }
}

TEST(ZlibStream, NamesEveryFaultOfAStream) {
    const std::vector<std::uint8_t> lengths3 = three_bit_code_length_code();
    // A single one-bit code uses only half of the code space, so the bit string 1 would have no
    // meaning.
    std::vector<std::uint8_t> incomplete(deflate::kCodeLengthSymbols, 0);
    incomplete[8] = 1;
    struct Case {
        std::string name;
        Bytes stream;
        InflateFault fault;
    };
    // Each dynamic header is built to reach the check it names. Its lengths must add up to both
    // counts together, or the count check would fire first: the over-subscribed case sends 3 + 253
    // + 2 = 258 for 257 + 1. Likewise the two header bytes, read as one number, must divide by 31:
    // 0x7801 is 31 * 991, and 0x881C also divides, so only its window size is at fault.
    const Case cases[] = {
        {"nothing", {}, InflateFault::input_ends},
        {"half a header", {0x78}, InflateFault::input_ends},
        {"not the DEFLATE method", {0x79, 0x01}, InflateFault::bad_header},
        {"a window above 32 KiB", {0x88, 0x1C}, InflateFault::bad_header},
        {"check bits that fail", {0x78, 0x02}, InflateFault::bad_header},
        {"a preset dictionary", {0x78, 0xBB, 0, 0, 0, 1}, InflateFault::preset_dictionary},
        {"no block", {0x78, 0x01}, InflateFault::input_ends},
        {"block type 3", {0x78, 0x01, 0x07}, InflateFault::bad_block_type},
        {"a stored length and a complement that disagree",
         {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFE},
         InflateFault::bad_stored_length},
        {"a stored block cut short",
         {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'},
         InflateFault::input_ends},
        {"no end of block", StreamWriter().block(true, 1).fixed_symbol('a').finish(),
         InflateFault::input_ends},
        {"a copy before any output",
         StreamWriter().block(true, 1).fixed_symbol(257).fixed_distance(0).finish(),
         InflateFault::too_far_back},
        {"a copy from further back than the output",
         StreamWriter()
             .block(true, 1)
             .fixed_symbol('a')
             .fixed_symbol(257)
             .fixed_distance(1)
             .finish(),
         InflateFault::too_far_back},
        {"length symbol 286",
         StreamWriter().block(true, 1).fixed_symbol('a').fixed_symbol(286).finish(),
         InflateFault::reserved_symbol},
        {"distance symbol 30",
         StreamWriter()
             .block(true, 1)
             .fixed_symbol('a')
             .fixed_symbol(257)
             .fixed_distance(30)
             .finish(),
         InflateFault::reserved_symbol},
        {"no checksum", StreamWriter().block(true, 1).fixed_symbol(256).finish(),
         InflateFault::input_ends},
        {"a wrong checksum", StreamWriter().block(true, 1).fixed_symbol(256).trailer({0}).finish(),
         InflateFault::bad_checksum},
        {"bytes after the checksum",
         [] {
             // The stream is complete up to here, with the right checksum for no data, so the
             // added byte is its only fault.
             Bytes stream = StreamWriter().block(true, 1).fixed_symbol(256).trailer({}).finish();
             stream.push_back(0);
             return stream;
         }(),
         InflateFault::bytes_after_end},
        {"287 literal/length codes", dynamic_stream({287, 1, lengths3, {}}),
         InflateFault::too_many_codes},
        {"31 distance codes", dynamic_stream({257, 31, lengths3, {}}),
         InflateFault::too_many_codes},
        {"an incomplete code-length code", dynamic_stream({257, 1, incomplete, {}}),
         InflateFault::bad_code_length_code},
        {"a repeat before any length", dynamic_stream({257, 1, lengths3, {{16, 0}}}),
         InflateFault::repeat_without_length},
        {"lengths beyond the count",
         dynamic_stream({257, 1, lengths3, zeros(250) + Runs{{18, 127}}}),
         InflateFault::too_many_code_lengths},
        {"a repeat of a code length one beyond the count",
         dynamic_stream({257, 1, lengths3, zeros(255) + Runs{{1, 0}, {16, 0}}}),
         InflateFault::too_many_code_lengths},
        {"no end of block code",
         dynamic_stream({257, 1, lengths3, zeros(256) + Runs{{0, 0}, {1, 0}}}),
         InflateFault::no_end_of_block},
        {"an over-subscribed literal/length code",
         dynamic_stream(
             {257, 1, lengths3, Runs{{1, 0}, {1, 0}, {1, 0}} + zeros(253) + Runs{{1, 0}, {1, 0}}}),
         InflateFault::bad_literal_length_code},
        {"an incomplete literal/length code",
         dynamic_stream({257, 1, lengths3, Runs{{2, 0}} + zeros(255) + Runs{{2, 0}, {1, 0}}}),
         InflateFault::bad_literal_length_code},
        {"an incomplete distance code of two lengths",
         dynamic_stream(
             {257, 2, lengths3, Runs{{1, 0}} + zeros(255) + Runs{{1, 0}, {1, 0}, {2, 0}}}),
         InflateFault::bad_distance_code},
        {"a lone distance code longer than one bit",
         dynamic_stream({257, 1, lengths3, Runs{{1, 0}} + zeros(255) + Runs{{1, 0}, {2, 0}}}),
         InflateFault::bad_distance_code},
        // Literal 0 in one bit, 256 and 257 in two; one distance code, of one bit, so the bit
        // string 1 names no distance.
        {"bits that are no code",
         dynamic_block({258, 1, lengths3, Runs{{1, 0}} + zeros(255) + Runs{{2, 0}, {2, 0}, {1, 0}}})
             .bits(0, 1)
             .bits(3, 2)
             .bits(1, 1)
             .finish(),
         InflateFault::no_such_code},
    };
    for (const Case& c : cases) {
        const auto decoded = zlib_decompress(c.stream, 1 << 20);
        ASSERT_TRUE(decoded.is_err()) << c.name;
        EXPECT_EQ(decoded.err()->fault, c.fault) << c.name << ": " << decoded.err()->describe();
    }
}

TEST(ZlibStream, StopsAtTheLimitWhileDecoding) {
    const Bytes zeros(100000, 0);
    const Bytes stream = zlib_compress(zeros);
    EXPECT_TRUE(zlib_decompress(stream, zeros.size()).is_ok());
    // One byte less than the data needs, so together with the line above this pins the limit as
    // inclusive.
    const auto refused = zlib_decompress(stream, zeros.size() - 1);
    ASSERT_TRUE(refused.is_err());
    EXPECT_EQ(refused.err()->describe(), "decoded size above the limit of 99999 bytes");

    // A sink that has seen enough stops the decoding at once.
    struct Counting final : deflate::ByteSink {
        std::size_t seen = 0;
        bool take(std::span<const std::uint8_t> bytes) override {
            // Counted before refusing, so seen holds the size of the piece that was turned down.
            seen += bytes.size();
            return false;
        }
    } sink;
    deflate::SpanSource source(stream);
    // This overload returns the error, if any, rather than the bytes. The limit is one that the
    // same stream has just met, so only the sink can be the reason for stopping.
    const auto stopped = zlib_decompress(source, sink, zeros.size());
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->fault, InflateFault::sink_stopped);
    EXPECT_GT(sink.seen, 0u);
    // Two windows are 65536 bytes, less than the 100000 in the stream, so a decoder that gathered
    // all its output before calling the sink would fail here.
    EXPECT_LE(sink.seen, 2 * deflate::kWindowSize) << "no more than the first piece";
}

TEST(HuffmanCodeLengths, StayWithinTheLimitAndComplete) {
    // Fibonacci frequencies make a Huffman tree as deep as it can be, because each merge joins the
    // next symbol to everything merged so far. Unlimited, 30 symbols would reach 29 bits and 19
    // symbols 18 bits, so both cases force the limits of 15 and 7 to act.
    std::vector<std::uint32_t> fibonacci = {1, 1};
    while (fibonacci.size() < 30) {
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    }
    struct Case {
        std::string name;
        std::vector<std::uint32_t> frequencies;
        unsigned limit;
    };
    const Case cases[] = {
        {"Fibonacci frequencies, 30 symbols, limit 15", fibonacci, 15},
        {"Fibonacci frequencies, 19 symbols, limit 7",
         {fibonacci.begin(), fibonacci.begin() + 19},
         7},
        {"one symbol", {0, 0, 5, 0}, 15},
        {"no symbol", {0, 0, 0}, 7},
        {"equal frequencies", std::vector<std::uint32_t>(256, 9), 15},
        {"as many symbols as the limit allows", std::vector<std::uint32_t>(128, 1), 7},
    };
    for (const Case& c : cases) {
        const auto lengths = deflate::limited_code_lengths(c.frequencies, c.limit);
        // Counts code space in units of the longest code: a length l takes 2^(limit - l) of the
        // 2^limit strings. With limit 7, 128 codes of 7 bits take one each and fill it exactly. A
        // larger sum would mean clashing codes, a smaller one unused bit strings.
        std::uint64_t kraft = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], c.limit) << c.name;
            // Only symbols that occur must have a code. The reverse is not required, since unused
            // symbols may be given one to complete the code.
            if (c.frequencies[s] > 0) {
                EXPECT_GT(lengths[s], 0) << c.name << ", symbol " << s;
            }
            // Length 0 means no code. Counting it would add the whole code space for an absent
            // symbol.
            if (lengths[s] > 0) {
                kraft += std::uint64_t{1} << (c.limit - lengths[s]);
            }
        }
        EXPECT_EQ(kraft, std::uint64_t{1} << c.limit) << c.name << ": a complete code";
    }
    const auto equal = deflate::limited_code_lengths(std::vector<std::uint32_t>(256, 9), 15);
    // 256 equally frequent symbols fill a tree of depth 8 evenly, so the lengths must add up to
    // 2048.
    EXPECT_EQ(std::accumulate(equal.begin(), equal.end(), 0u), 256u * 8);
    // One used symbol alone would leave half the code space empty, so symbol 0 gets a one-bit code
    // as well although its frequency is 0.
    EXPECT_EQ(deflate::limited_code_lengths(std::vector<std::uint32_t>{0, 0, 5, 0}, 15),
              (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

TEST(Adler32, MatchesKnownSums) {
    const std::string wikipedia = "Wikipedia";
    Adler32 sum;
    // The sum of no bytes is 1, not 0, which is why an empty stream ends in 00 00 00 01.
    EXPECT_EQ(sum.value(), 1u);
    sum.update({reinterpret_cast<const std::uint8_t*>(wikipedia.data()), wikipedia.size()});
    EXPECT_EQ(sum.value(), 0x11E60398u);
    // Long enough that the sums must be reduced along the way: 2^20 bytes of 0xFF.
    Adler32 long_sum;
    long_sum.update(Bytes(1 << 20, 0xFF));
    Adler32 pieces;
    const Bytes piece(1000, 0xFF);
    // The same bytes in 1048 pieces of 1000 and a last one of 576, to show that the state carries
    // over between calls and that the result does not depend on how the data is cut.
    for (int i = 0; i < 1048; ++i) {
        pieces.update(piece);
    }
    pieces.update(Bytes((1 << 20) - 1048000, 0xFF));
    EXPECT_EQ(long_sum.value(), pieces.value());
    // Comparing the two sums alone would miss an error common to both, so the value itself is
    // pinned too.
    EXPECT_EQ(long_sum.value(), 0x8E88EF11u);
}

} // namespace
} // namespace qev_challenges::hypergraph
