#pragma once
// A small self-contained byte compression for the record texts: a sequence of tokens, each a
// control byte c followed by
//   c < 128: c + 1 literal bytes;
//   c >= 128: a variable-length distance d >= 1 (seven bits a byte, low bits first, the high
//             bit set on every byte but the last), standing for (c - 128) + 4 bytes copied
//             from d bytes back in the output, which may overlap what the copy itself writes.
// Part indices repeat in long runs and patterns, which the copies take up.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph {

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes);

// Nothing when `compressed` is not such a token sequence.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed);

// The variable-length unsigned numbers of the token sequence and of the compact serialisation.
void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value);
// Reads one at `at` and moves past it; nothing when the bytes end first or it exceeds 64 bits.
std::optional<std::uint64_t> read_varint(std::span<const std::uint8_t> bytes, std::size_t& at);

} // namespace qev_challenges::hypergraph
