/*
 * Writes a Track as one key=value pair and reads it back strictly. The reader walks the text comma
 * by comma, splits each pair at its first equals sign and ends at the first fault with an error
 * that quotes the offending piece. What the writer gives for a count, such as
 * "num_hyperedges=5000", the reader takes back to the same count.
 */
#include "qev-challenges/src/hypergraph/record_text_track.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace qev_challenges::hypergraph {

namespace {

constexpr std::string_view kNumHyperedges = "num_hyperedges";

RecordTextError track_error(const std::string& problem) {
    return expected(problem, describe_track_text);
}

// Plain decimal digits only: no sign, no spaces.
std::optional<std::uint32_t> read_decimal(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    // The whole text must be one number: "12x" stops early, and "4294967296" is out of range for
    // 32 bits. Both give nothing, as does an empty text.
    if (text.empty() || status != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string write_track_text(const Track& track) {
    return std::string(kNumHyperedges) + "=" + std::to_string(track.num_hyperedges);
}

rt::Result<Track, RecordTextError> read_track_text(std::string_view text) {
    std::optional<std::uint32_t> num_hyperedges;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        const std::string_view pair = text.substr(
            begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return rt::Err{track_error("invalid pair " + quoted(pair))};
        }
        const std::string_view key = pair.substr(0, equals);
        const std::string_view value = pair.substr(equals + 1);
        if (key != kNumHyperedges) {
            return rt::Err{track_error("unknown key " + quoted(key))};
        }
        if (num_hyperedges) {
            return rt::Err{track_error("duplicate key " + quoted(key))};
        }
        num_hyperedges = read_decimal(value);
        if (!num_hyperedges) {
            return rt::Err{
                track_error("invalid value " + quoted(value) + " for key " + quoted(key))};
        }
        // Leaving here means the last pair was accepted, so the count is set when it is
        // dereferenced below.
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma this equals the text's length, so the next pair is empty and is
        // refused as invalid.
        begin = comma + 1;
    }
    return rt::Ok{Track{*num_hyperedges}};
}

} // namespace qev_challenges::hypergraph
