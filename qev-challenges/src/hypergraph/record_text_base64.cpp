#include "qev-challenges/src/hypergraph/record_text_base64.h"

namespace qev_challenges::hypergraph {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks a character outside the alphabet; any value of six bits is below it.
constexpr std::uint8_t kNotBase64 = 0x40;

// Each character's value of six bits, or kNotBase64: a table rather than comparisons, since a
// long text makes this the reader's innermost loop.
struct Sextets {
    std::uint8_t of[256];
};

constexpr Sextets sextets() {
    Sextets table{};
    for (std::uint8_t& value : table.of) {
        value = kNotBase64;
    }
    for (unsigned i = 0; i < 64; ++i) {
        table.of[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr Sextets kSextets = sextets();

// The bytes of the text's last group of four characters, the only one that may carry padding,
// into `out`; how many, or nothing when the group is not base64.
std::optional<std::size_t> decode_last_group(const char* group, std::uint8_t* out) {
    // One or two padding characters, only at the end.
    std::size_t padding = 0;
    if (group[3] == '=') {
        padding = group[2] == '=' ? 2 : 1;
    }
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
        const std::uint8_t value = kSextets.of[static_cast<unsigned char>(group[k])];
        if (value == kNotBase64) {
            return std::nullopt;
        }
        bits |= std::uint32_t{value} << (18 - 6 * k);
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
    text.reserve(base64_length(bytes.size()));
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
    if (text_.size() % 4 != 0) {
        failed_ = true;
        return {};
    }
    const std::size_t text_groups = text_.size() / 4;
    const std::size_t groups = text_groups < kGroupsAPiece ? text_groups : kGroupsAPiece;
    // The text's last group, which may carry padding, is decoded on its own.
    const bool last_in_piece = groups == text_groups;
    const char* in = text_.data();
    const char* const plain_end = in + 4 * (last_in_piece ? groups - 1 : groups);
    std::uint8_t* out = piece_;
    // One test for the whole group: every value is below kNotBase64, so any character outside
    // the alphabet shows in the bits' union.
    for (; in != plain_end; in += 4, out += 3) {
        const std::uint8_t a = kSextets.of[static_cast<unsigned char>(in[0])];
        const std::uint8_t b = kSextets.of[static_cast<unsigned char>(in[1])];
        const std::uint8_t c = kSextets.of[static_cast<unsigned char>(in[2])];
        const std::uint8_t d = kSextets.of[static_cast<unsigned char>(in[3])];
        if (((a | b | c | d) & kNotBase64) != 0) {
            failed_ = true;
            return {};
        }
        const std::uint32_t bits =
            (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        out[0] = static_cast<std::uint8_t>(bits >> 16);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits);
    }
    if (last_in_piece) {
        const std::optional<std::size_t> n = decode_last_group(in, out);
        if (!n) {
            failed_ = true;
            return {};
        }
        out += *n;
    }
    text_.remove_prefix(4 * groups);
    return std::span<const std::uint8_t>(piece_, out);
}

} // namespace qev_challenges::hypergraph
