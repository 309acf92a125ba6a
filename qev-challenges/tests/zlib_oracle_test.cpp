// The project's zlib streams judged by an independent implementation, Debian's zlib: it inflates
// what the project writes, the project decodes what it writes at every level and strategy, and
// on random and mutated streams the two accept the same streams with the same bytes.
#include "qev-challenges/src/hypergraph/zlib_stream.h"
#include "qev-challenges/tests/deflate_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <zlib.h>

namespace qev_challenges::hypergraph {
namespace {

using test::Bytes;

// Random and damaged streams have no known output size, so both decoders get this same bound of 1
// MiB.
constexpr std::size_t kOutputLimit = 1 << 20;

// zlib's decoding of a whole stream with nothing after it; nothing when it refuses the stream,
// or when the output would pass the limit.
std::optional<Bytes> zlib_inflate(const Bytes& stream, std::size_t limit, bool& too_long) {
    // The zeroed structure matters: inflateInit reads the allocator fields, and null there selects
    // zlib's default allocator.
    z_stream z{};
    too_long = false;
    if (inflateInit(&z) != Z_OK) {
        ADD_FAILURE() << "inflateInit";
        return std::nullopt;
    }
    // The spare byte tells an output of exactly the limit from a longer one: with a limit of 5 the
    // buffer holds 6, and a sixth byte written means too long. It also keeps the buffer from being
    // empty when the limit is 0.
    Bytes out(limit + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The whole input and the whole output buffer are offered in one call, so any status but
    // Z_STREAM_END means that the stream did not finish within them.
    const int status = inflate(&z, Z_FINISH);
    const std::size_t made = out.size() - z.avail_out;
    const std::size_t left = z.avail_in;
    inflateEnd(&z);
    // Has to come before the status check, since a full buffer also leaves a status other than
    // Z_STREAM_END and would pass for a refusal.
    if (made > limit) {
        too_long = true;
        return std::nullopt;
    }
    // zlib stops at the end of the stream and leaves what follows unread, so trailing bytes show
    // only in the remaining input count.
    if (status != Z_STREAM_END || left != 0) {
        return std::nullopt;
    }
    out.resize(made);
    return out;
}

Bytes zlib_deflate(const Bytes& bytes, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy), Z_OK);
    // deflateBound needs the initialised stream, as its answer depends on the settings. With room
    // for the worst case, a single Z_FINISH call can complete the stream.
    Bytes out(deflateBound(&z, bytes.size()) + 64);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The leading :: selects zlib's function, as the plain name can also mean the project's
    // deflate namespace.
    EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

TEST(ZlibOracle, InflatesWhatTheProjectWrites) {
    for (const auto& input : test::corner_inputs()) {
        bool too_long = false;
        // The limit is the exact input size, so a stream that inflates to even one byte more comes
        // back empty and fails the assertion.
        const auto inflated =
            zlib_inflate(zlib_compress(input.bytes), input.bytes.size(), too_long);
        ASSERT_TRUE(inflated.has_value()) << input.name;
        EXPECT_EQ(*inflated, input.bytes) << input.name;
    }
}

TEST(ZlibOracle, TheProjectDecodesWhatZlibWritesAtEveryLevel) {
    struct Strategy {
        const char* name;
        int value;
    };
    // Every level with the default strategy, and the other strategies at levels 1 and 9.
    const Strategy strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                                   {"fixed codes", Z_FIXED},
                                   {"Huffman only", Z_HUFFMAN_ONLY},
                                   {"runs at distance 1", Z_RLE}};
    for (const auto& input : test::corner_inputs()) {
        for (int level = 0; level <= 9; ++level) {
            for (const Strategy& strategy : strategies) {
                // Leaves 16 streams for each input: ten levels with the default strategy, and
                // three other strategies at two levels each.
                if (strategy.value != Z_DEFAULT_STRATEGY && level != 1 && level != 9) {
                    continue;
                }
                const Bytes stream = zlib_deflate(input.bytes, level, strategy.value);
                const auto decoded = zlib_decompress(stream, input.bytes.size());
                ASSERT_TRUE(decoded.is_ok()) << input.name << ", level " << level << ", "
                                             << strategy.name << ": " << decoded.err()->describe();
                EXPECT_EQ(*decoded.ok(), input.bytes)
                    << input.name << ", level " << level << ", " << strategy.name;
            }
        }
    }
}

TEST(ZlibOracle, ARealSolutionCompressesAboutAsWellAsZlibsBest) {
    const Bytes bytes = test::serialised(test::saved_partition());
    const std::size_t ours = zlib_compress(bytes).size();
    const std::size_t best = zlib_deflate(bytes, 9, Z_DEFAULT_STRATEGY).size();
    RecordProperty("project_bytes", static_cast<int>(ours));
    RecordProperty("zlib_level_9_bytes", static_cast<int>(best));
    // Whole-number division rounds the 2% margin down: a best of 8000 bytes would allow 8160.
    EXPECT_LE(ours, best + best / 50) << "within 2% of zlib at level 9 (" << best << ")";
}

// Streams that are valid, then damaged: bits flipped, bytes changed, cut short, lengthened.
Bytes mutated(Bytes stream, std::mt19937& random) {
    const unsigned kind = random() % 4;
    // The guard avoids a remainder by zero. For any other stream the position is at most size - 1,
    // so cutting there drops at least one byte and an insertion lands before an existing byte, not
    // after the last.
    const std::size_t at = stream.empty() ? 0 : random() % stream.size();
    switch (kind) {
    case 0:
        // One to three flips, which may hit the same bit twice and cancel out, so a damaged stream
        // can still equal its original.
        for (unsigned flips = 1 + random() % 3; flips > 0 && !stream.empty(); --flips) {
            stream[random() % stream.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        break;
    case 1:
        if (!stream.empty()) {
            stream[at] = static_cast<std::uint8_t>(random());
        }
        break;
    case 2:
        stream.resize(at);
        break;
    default:
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at),
                      static_cast<std::uint8_t>(random()));
        break;
    }
    return stream;
}

TEST(ZlibOracle, RandomAndMutatedStreamsAreJudgedAlike) {
    std::mt19937 random(2024);
    auto partition = test::saved_partition();
    // Shortens the saved partition to 2000 entries, which keeps its streams small for the
    // thousands of rounds below.
    partition.resize(2000);
    std::vector<Bytes> valid;
    for (const Bytes& bytes : {test::random_bytes(3000, 11, 16), test::random_bytes(500, 12),
                               Bytes(2000, 'q'), test::serialised(partition)}) {
        // Each of the four inputs is compressed in three ways, giving twelve streams to damage,
        // from both the project's writer and zlib's.
        valid.push_back(zlib_compress(bytes));
        valid.push_back(zlib_deflate(bytes, 6, Z_DEFAULT_STRATEGY));
        valid.push_back(zlib_deflate(bytes, 1, Z_FIXED));
    }
    int accepted = 0;
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes stream;
        if (round % 5 == 0) {
            // Random bytes behind a valid header, so the blocks get read.
            stream = test::random_bytes(1 + random() % 200, random());
            stream.insert(stream.begin(), {0x78, 0x01});
        } else {
            stream = mutated(valid[random() % valid.size()], random);
        }
        bool too_long = false;
        const auto theirs = zlib_inflate(stream, kOutputLimit, too_long);
        const auto ours = zlib_decompress(stream, kOutputLimit);
        // Above the limit zlib_inflate gives no verdict on the stream, so the project is only
        // required to refuse it, and the round is not counted as compared.
        if (too_long) {
            EXPECT_TRUE(ours.is_err()) << "round " << round;
            continue;
        }
        ++compared;
        // An assertion rather than an expectation, because the code below dereferences the
        // project's result whenever zlib has one.
        ASSERT_EQ(ours.is_ok(), theirs.has_value())
            << "round " << round << ": "
            << (ours.is_ok() ? "zlib refuses what the project decodes" : ours.err()->describe());
        if (theirs) {
            ++accepted;
            EXPECT_EQ(*ours.ok(), *theirs) << "round " << round;
        }
    }
    // Allows at most 99 of the 3000 rounds to be skipped as too long, so the test cannot pass by
    // comparing next to nothing.
    EXPECT_GT(compared, 2900);
    EXPECT_GT(accepted, 0) << "some damage leaves a valid stream";
}

} // namespace
} // namespace qev_challenges::hypergraph
