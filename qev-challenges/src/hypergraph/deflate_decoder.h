#pragma once
// Decodes DEFLATE blocks, stored, fixed and dynamic, into an output window. Every fault of the
// input is an error value that names it; nothing is read beyond the input and nothing written
// beyond the window's limit.
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"
#include "qev-challenges/src/hypergraph/deflate_output_window.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qev_challenges::hypergraph::deflate {

enum class InflateFault {
    input_ends,
    bad_header,
    preset_dictionary,
    bad_block_type,
    bad_stored_length,
    too_many_codes,
    bad_code_length_code,
    repeat_without_length,
    too_many_code_lengths,
    bad_literal_length_code,
    no_end_of_block,
    bad_distance_code,
    no_such_code,
    reserved_symbol,
    too_far_back,
    over_limit,
    sink_stopped,
    bad_checksum,
    bytes_after_end,
};

struct InflateError {
    InflateFault fault;
    // The output limit, for over_limit.
    std::uint64_t limit = 0;

    std::string describe() const;
};

// Decodes blocks up to and including the final one and hands the last bytes to the sink. The
// output window's faults arrive as too_far_back, over_limit and sink_stopped.
std::optional<InflateError> inflate_blocks(BitReader& bits, OutputWindow& output);

} // namespace qev_challenges::hypergraph::deflate
