/*
 * Converts between a seed's bytes and hexadecimal text; what the writer produces, the reader turns
 * back into the same seed.
 */
#include "platform/host/seed_text.h"

#include <charconv>

namespace qev::host {

using qev_challenges::hypergraph::Seed;

std::optional<Seed> read_seed_text(std::string_view text) {
    if (text.empty() || text.size() > 2 * Seed{}.size() || text.size() % 2 != 0)
        return std::nullopt;
    Seed seed{};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        const char* first = text.data() + 2 * i;
        // Parsing may stop early without an error: "1g" gives 1 with the pointer one short of the
        // end, so the pointer is tested too.
        const auto parsed = std::from_chars(first, first + 2, seed[i], 16);
        if (parsed.ec != std::errc() || parsed.ptr != first + 2)
            return std::nullopt;
    }
    return seed;
}

std::string write_seed_text(const Seed& seed) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : seed) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

} // namespace qev::host
