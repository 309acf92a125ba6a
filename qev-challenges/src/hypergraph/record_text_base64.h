#pragma once
// Base64 with the standard alphabet and "=" padding. Reading is strict: only the alphabet, a
// length that is a multiple of four, padding only at the end, and unused bits zero, so that each
// byte string has exactly one text.
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qev_challenges::hypergraph {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// The length of the text of `bytes` bytes.
constexpr std::uint64_t base64_length(std::uint64_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// Nothing when `text` is not base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The bytes of a base64 text, decoded a piece at a time as they are asked for, so that a long
// text never needs its bytes in memory at once. At the first fault it hands over no more bytes
// and says so.
class Base64Source final : public deflate::ByteSource {
public:
    explicit Base64Source(std::string_view text) noexcept : text_(text) {}

    std::span<const std::uint8_t> next() override;
    bool failed() const noexcept { return failed_; }

private:
    static constexpr std::size_t kGroupsAPiece = 1024;

    std::string_view text_;
    bool failed_ = false;
    std::uint8_t piece_[3 * kGroupsAPiece];
};

} // namespace qev_challenges::hypergraph
