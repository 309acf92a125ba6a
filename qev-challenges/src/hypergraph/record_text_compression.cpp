/*
 * Packs bytes into literal and copy tokens and unpacks them again. The compressor walks the input
 * once, remembering the latest place for each hash of four bytes; bytes without a match wait until
 * a copy or the end flushes them as literals. The decompressor replays the tokens against its own
 * output, checking each length and distance before using it. Copy distances go through the same
 * varint functions that other serialisers can call.
 */
#include "qev-challenges/src/hypergraph/record_text_compression.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qev_challenges::hypergraph {

namespace {

constexpr std::size_t kMinMatch = 4;
// The largest control byte, 255, stands for 127 + 4 = 131 bytes.
constexpr std::size_t kMaxMatch = 127 + kMinMatch;
constexpr std::size_t kMaxLiterals = 128;
constexpr std::size_t kHashBits = 14;

// Reads four bytes, so `at` + 4 must not pass the end. The top 14 bits of the product index the
// table of 16384 places.
std::uint32_t hash_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return (word * 2654435761u) >> (32 - kHashBits);
}

void flush_literals(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> literals) {
    while (!literals.empty()) {
        const std::size_t n = std::min(literals.size(), kMaxLiterals);
        // At most 128 literals a token keeps this byte at 127 or below, clear of the copy range.
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), literals.begin(), literals.begin() + n);
        literals = literals.subspan(n);
    }
}

} // namespace

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // Low seven bits first: 300 becomes 0xAC, 0x02. Zero still takes one byte.
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::optional<std::uint64_t> read_varint(std::span<const std::uint8_t> bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; at < bytes.size(); shift += 7) {
        const std::uint8_t byte = bytes[at++];
        // The tenth byte has room for bit 63 only. A value above 1 would overflow or, with its
        // high bit set, ask for an eleventh byte.
        if (shift == 63 && byte > 1) {
            return std::nullopt;
        }
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Greedy: at each place, the latest earlier place with the same four bytes, taken when it
// matches at least four.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    std::vector<std::size_t> latest(std::size_t{1} << kHashBits, SIZE_MAX);
    std::size_t literals_begin = 0;
    std::size_t at = 0;
    while (at + kMinMatch <= bytes.size()) {
        const std::uint32_t hash = hash_at(bytes, at);
        const std::size_t candidate = latest[hash];
        latest[hash] = at;
        std::size_t length = 0;
        if (candidate != SIZE_MAX) {
            const std::size_t limit = std::min(kMaxMatch, bytes.size() - at);
            while (length < limit && bytes[candidate + length] == bytes[at + length]) {
                ++length;
            }
        }
        // Different bytes can share a hash, so only the counted length decides. The count may run
        // past `at` into the match itself: eight 'a' bytes become one literal, then a copy of 7 at
        // distance 1, written 00 61 83 01.
        if (length < kMinMatch) {
            ++at;
            continue;
        }
        flush_literals(out, bytes.subspan(literals_begin, at - literals_begin));
        out.push_back(static_cast<std::uint8_t>(128 + length - kMinMatch));
        append_varint(out, at - candidate);
        // Places inside the copied stretch are not entered in `latest`.
        at += length;
        literals_begin = at;
    }
    flush_literals(out, bytes.subspan(literals_begin));
    return out;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (at < compressed.size()) {
        const std::uint8_t control = compressed[at++];
        if (control < 128) {
            const std::size_t n = std::size_t{control} + 1;
            // Compared by subtraction, since `at` never exceeds the size and the difference cannot
            // wrap.
            if (compressed.size() - at < n) {
                return std::nullopt;
            }
            out.insert(out.end(), compressed.begin() + at, compressed.begin() + at + n);
            at += n;
            continue;
        }
        const std::optional<std::uint64_t> distance = read_varint(compressed, at);
        // Distance 0 would read the byte about to be written, and one beyond the output's size
        // would start before its beginning.
        if (!distance || *distance == 0 || *distance > out.size()) {
            return std::nullopt;
        }
        const std::size_t length = std::size_t{control} - 128 + kMinMatch;
        // Byte by byte: a copy may read what it has just written.
        std::size_t from = out.size() - *distance;
        // An index is used because push_back may move the storage. With distance 1 this repeats
        // the last byte `length` times.
        for (std::size_t k = 0; k < length; ++k) {
            const std::uint8_t byte = out[from++];
            out.push_back(byte);
        }
    }
    return out;
}

} // namespace qev_challenges::hypergraph
