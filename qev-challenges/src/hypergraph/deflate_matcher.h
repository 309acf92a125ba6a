#pragma once
// LZ77 parsing for the encoder: each place of the input becomes a literal or a copy of earlier
// bytes, found through hash chains of the places that start with the same three bytes, with one
// step of lazy evaluation (a match is put off when the next place starts a longer one).
#include <cstdint>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph::deflate {

struct Token {
    // 0 for a literal, else a match length from kMinMatch to kMaxMatch.
    std::uint16_t length;
    // The literal byte, or the match distance from 1 to kWindowSize.
    std::uint16_t value;

    bool is_literal() const noexcept { return length == 0; }
    // Input bytes the token stands for.
    std::size_t span() const noexcept { return is_literal() ? 1 : length; }
};

std::vector<Token> find_tokens(std::span<const std::uint8_t> bytes);

} // namespace qev_challenges::hypergraph::deflate
