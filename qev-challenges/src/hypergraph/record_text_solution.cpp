#include "qev-challenges/src/hypergraph/record_text_solution.h"

#include "qev-challenges/src/hypergraph/record_text_base64.h"
#include "qev-challenges/src/hypergraph/record_text_compression.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace qev_challenges::hypergraph {

namespace {

RecordTextError solution_error(std::string_view problem) {
    return expected(problem, describe_solution_text);
}

} // namespace

std::string write_solution_text(const Solution& solution) {
    std::vector<std::uint8_t> serialised;
    append_varint(serialised, solution.partition.size());
    for (const std::uint32_t part : solution.partition) {
        append_varint(serialised, part);
    }
    return encode_base64(compress(serialised));
}

rt::Result<Solution, RecordTextError> read_solution_text(std::string_view text) {
    const auto compressed = decode_base64(text);
    if (!compressed) {
        return rt::Err{solution_error("invalid base64 text")};
    }
    const auto serialised = decompress(*compressed);
    if (!serialised) {
        return rt::Err{solution_error("invalid compressed data")};
    }
    std::size_t at = 0;
    const std::optional<std::uint64_t> count = read_varint(*serialised, at);
    // Every entry takes at least one byte, which bounds what a count may claim.
    if (!count || *count > serialised->size() - at) {
        return rt::Err{solution_error("invalid serialisation: no entry count that fits")};
    }
    Solution solution;
    solution.partition.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::optional<std::uint64_t> part = read_varint(*serialised, at);
        if (!part || *part > std::numeric_limits<std::uint32_t>::max()) {
            return rt::Err{solution_error("invalid serialisation: entry " + std::to_string(i) +
                                          " is no 32-bit part index")};
        }
        solution.partition.push_back(static_cast<std::uint32_t>(*part));
    }
    if (at != serialised->size()) {
        return rt::Err{solution_error("invalid serialisation: bytes after the last entry")};
    }
    return rt::Ok{std::move(solution)};
}

} // namespace qev_challenges::hypergraph
