/*
 * Converts between bytes and base64 text, three bytes to four characters. Decoding runs through
 * Base64Source, which checks and decodes groups into a fixed buffer and hands that out piece by
 * piece; `decode_base64` just gathers the pieces. An empty piece means either the end or a fault,
 * so callers must ask `failed()` once the pieces stop.
 */
#include "qev-challenges/src/hypergraph/record_text_base64.h"

namespace qev_challenges::hypergraph {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' too, so padding anywhere but the accepted places is refused as a bad character.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// The bytes of one group of four characters into `out`; how many, or nothing when the group is
// not base64. Only the `last` group may carry padding.
std::optional<std::size_t> decode_group(std::string_view group, bool last,
                                        std::span<std::uint8_t, 3> out) {
    // One or two padding characters, only at the end of the last group.
    std::size_t padding = 0;
    if (last && group[3] == '=') {
        padding = group[2] == '=' ? 2 : 1;
    }
    // Four 6-bit values fill 24 bits from the top. "TWE=" gives 19, 22 and 4, so `bits` is
    // 0x4D6100 and the two bytes are 0x4D and 0x61. "TWF=" leaves 0x40 in the unused low byte and
    // is refused.
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
        const int value = sextet(group[k]);
        if (value < 0) {
            return std::nullopt;
        }
        bits |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
    }
    const std::size_t n = 3 - padding;
    // The bits that no byte uses must be zero.
    if ((bits & ((1u << (8 * (3 - n))) - 1)) != 0) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = static_cast<std::uint8_t>(bits >> (16 - 8 * k));
    }
    return n;
}

} // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (n > 1) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        if (n > 2) {
            group |= bytes[i + 2];
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes need n + 1 characters; one byte gives two characters and "==".
            text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    Base64Source source(text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (auto piece = source.next(); !piece.empty(); piece = source.next()) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    // Bytes gathered before the fault are dropped with `bytes`.
    if (source.failed()) {
        return std::nullopt;
    }
    return bytes;
}

std::span<const std::uint8_t> Base64Source::next() {
    if (failed_ || text_.empty()) {
        return {};
    }
    // Whole groups are removed below, so the remainder by four stays what it was on the first
    // call.
    if (text_.size() % 4 != 0) {
        failed_ = true;
        return {};
    }
    // Each group yields at least one byte, so a piece from non-empty text is empty only on a
    // fault. The returned span points into `piece_` and is overwritten by the next call.
    std::size_t made = 0;
    for (std::size_t group = 0; group < kGroupsAPiece && !text_.empty(); ++group) {
        const std::optional<std::size_t> n = decode_group(
            text_.substr(0, 4), text_.size() == 4, std::span(piece_).subspan(made).first<3>());
        if (!n) {
            // Groups already decoded for this piece are withheld too, but earlier pieces have
            // already been handed over.
            failed_ = true;
            return {};
        }
        made += *n;
        text_.remove_prefix(4);
    }
    return std::span<const std::uint8_t>(piece_).first(made);
}

} // namespace qev_challenges::hypergraph
