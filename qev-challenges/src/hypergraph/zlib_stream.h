#pragma once
// Byte compression in a standard form: DEFLATE data (LZ77 matches over a 32 KiB window, coded
// with fixed or per-block Huffman codes, or stored) inside a zlib stream (a two-byte header and
// an Adler-32 checksum of the decoded bytes).
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"
#include "qev-challenges/src/hypergraph/deflate_decoder.h"
#include "qev-challenges/src/hypergraph/deflate_output_window.h"
#include "rt/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph {

// The same bytes give the same stream on every machine.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes);

// The size of a stream that holds `bytes` bytes (below 2^63) in stored blocks, the most that any
// bytes need: five bytes of block header for every block of up to 65535 bytes, and the stream's
// header and checksum.
std::uint64_t stored_stream_size(std::uint64_t bytes);

// Decodes the stream that `source` holds, and nothing after it, into `sink`, refusing as soon
// as the decoded bytes would exceed `max_output`. The sink may have taken part of the output
// before a fault is found.
std::optional<deflate::InflateError>
zlib_decompress(deflate::ByteSource& source, deflate::ByteSink& sink, std::uint64_t max_output);

rt::Result<std::vector<std::uint8_t>, deflate::InflateError>
zlib_decompress(std::span<const std::uint8_t> stream, std::uint64_t max_output);

} // namespace qev_challenges::hypergraph
