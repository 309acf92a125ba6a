#pragma once
// Base64 with the standard alphabet and "=" padding. Reading is strict: only the alphabet, a
// length that is a multiple of four, padding only at the end, and unused bits zero, so that each
// byte string has exactly one text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qev_challenges::hypergraph {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// Nothing when `text` is not base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace qev_challenges::hypergraph
