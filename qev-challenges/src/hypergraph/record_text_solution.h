#pragma once
// The text form of a Solution: its compact binary serialisation (the entry count, then every
// part index, each as a variable-length number), compressed as a zlib stream, then
// base64-encoded.
#include "qev-challenges/src/hypergraph/record_text.h"
#include "qev-challenges/src/hypergraph/solution.h"
#include "rt/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qev_challenges::hypergraph {

// The most entries a text may hold when its reader is not told how many to expect: far above
// the node count of any instance made here. Readers that know the node count pass it instead.
inline constexpr std::uint64_t kDefaultMaxSolutionEntries = std::uint64_t{1} << 22;

std::string write_solution_text(const Solution& solution);

// The longest text that a Solution of at most `max_entries` entries can need: the longest
// serialisation of that many entries, in stored blocks (which take more than any compression),
// in base64. Beyond 2^60 entries, no length is too long.
std::uint64_t max_solution_text_length(std::uint64_t max_entries);

// Refuses a text longer than max_solution_text_length(max_entries) before reading any of it,
// and a text of more than `max_entries` entries while decoding it. Memory follows what the text
// delivers, not what it claims: the decoder's own is a fixed 64 KiB, and the entries grow as
// they arrive, never beyond the count the text gives.
rt::Result<Solution, RecordTextError>
read_solution_text(std::string_view text, std::uint64_t max_entries = kDefaultMaxSolutionEntries);

} // namespace qev_challenges::hypergraph
