/*
 * Wraps DEFLATE blocks in the zlib frame and takes them out again. Compression writes the two
 * header bytes, the blocks and then the checksum of the uncompressed input. Decompression goes
 * through the same three parts in order over one bit reader and stops at the first fault, so the
 * checksum is compared only once the blocks have decoded. The span form runs the streaming form
 * with a sink that collects into a vector.
 */
#include "qev-challenges/src/hypergraph/zlib_stream.h"

#include "qev-challenges/src/hypergraph/adler32.h"
#include "qev-challenges/src/hypergraph/deflate_encoder.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"

namespace qev_challenges::hypergraph {

namespace {

using deflate::InflateError;
using deflate::InflateFault;

// DEFLATE with a 32 KiB window; the check bits make the header a multiple of 31, and the level
// field says "maximum compression".
constexpr std::uint8_t kMethodAndWindow = 0x78;
// With the byte before it this reads 0x78DA = 30938 = 31 * 998, so it passes the check in
// read_header.
constexpr std::uint8_t kFlags = 0xDA;
constexpr std::uint32_t kDeflateMethod = 8;
constexpr std::uint32_t kLargestWindowField = 7;
constexpr std::uint32_t kPresetDictionaryFlag = 0x20;
// The header's two bytes and the checksum's four.
constexpr std::uint64_t kFrameBytes = 6;
// The three header bits, padded to a byte, then the length and its complement.
constexpr std::uint64_t kStoredBlockHeaderBytes = 5;

std::optional<InflateFault> read_header(deflate::BitReader& bits) {
    std::uint32_t method = 0;
    std::uint32_t flags = 0;
    if (!bits.read(8, method) || !bits.read(8, flags)) {
        return InflateFault::input_ends;
    }
    // The low four bits name the method and the high four the window size: 0x78 gives 8 and 7,
    // both just accepted.
    if ((method & 0x0F) != kDeflateMethod || (method >> 4) > kLargestWindowField ||
        ((method << 8) | flags) % 31 != 0) {
        return InflateFault::bad_header;
    }
    if ((flags & kPresetDictionaryFlag) != 0) {
        return InflateFault::preset_dictionary;
    }
    return std::nullopt;
}

std::optional<InflateFault> read_trailer(deflate::BitReader& bits, std::uint32_t checksum) {
    // The last block may end inside a byte; the checksum starts at the next whole one.
    bits.align_to_byte();
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t byte = 0;
        if (!bits.read(8, byte)) {
            return InflateFault::input_ends;
        }
        // The checksum comes most significant byte first, so it is put together a byte at a time.
        stored = (stored << 8) | byte;
    }
    if (stored != checksum) {
        return InflateFault::bad_checksum;
    }
    // Tested last: a stream with a wrong checksum and extra bytes reports bad_checksum.
    if (!bits.at_end()) {
        return InflateFault::bytes_after_end;
    }
    return std::nullopt;
}

class VectorSink final : public deflate::ByteSink {
public:
    // Never refuses; the limit on the size is the max_output given to the output window.
    bool take(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
    deflate::BitWriter bits;
    bits.write_byte(kMethodAndWindow);
    bits.write_byte(kFlags);
    deflate::write_blocks(bytes, bits);
    bits.align_to_byte();
    Adler32 checksum;
    checksum.update(bytes);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bits.write_byte(static_cast<std::uint8_t>(checksum.value() >> shift));
    }
    return std::move(bits).finish();
}

std::uint64_t stored_stream_size(std::uint64_t bytes) {
    // Even no bytes take a block.
    const std::uint64_t blocks = bytes == 0 ? 1 : (bytes - 1) / deflate::kMaxStoredLength + 1;
    // No bytes give 6 + 5 = 11; 65535 bytes fit one block, 65546 in all; 65536 need two, 65552.
    return kFrameBytes + kStoredBlockHeaderBytes * blocks + bytes;
}

std::optional<InflateError> zlib_decompress(deflate::ByteSource& source, deflate::ByteSink& sink,
                                            std::uint64_t max_output) {
    deflate::BitReader bits(source);
    if (const auto fault = read_header(bits)) {
        return InflateError{*fault, max_output};
    }
    deflate::OutputWindow output(sink, max_output);
    // This fault is already a full InflateError, while those of the header and trailer still need
    // the limit added.
    if (auto fault = deflate::inflate_blocks(bits, output)) {
        return fault;
    }
    if (const auto fault = read_trailer(bits, output.checksum())) {
        return InflateError{*fault, max_output};
    }
    return std::nullopt;
}

rt::Result<std::vector<std::uint8_t>, InflateError>
zlib_decompress(std::span<const std::uint8_t> stream, std::uint64_t max_output) {
    deflate::SpanSource source(stream);
    VectorSink sink;
    // On a fault the bytes collected so far are dropped with the sink.
    if (auto fault = zlib_decompress(source, sink, max_output)) {
        return rt::Err{*fault};
    }
    return rt::Ok{std::move(sink.bytes_)};
}

} // namespace qev_challenges::hypergraph
