#pragma once
// A generation seed written as hexadecimal: two digits a byte, first byte first. A shorter
// text gives the leading bytes; the rest of the 32 are zero.
#include "qev-challenges/src/hypergraph/challenge.h"

#include <optional>
#include <string>
#include <string_view>

namespace qev::host {

// Nothing when the text is empty, longer than 64 digits, of odd length or not hexadecimal.
std::optional<qev_challenges::hypergraph::Seed> read_seed_text(std::string_view text);

// All 64 digits, lower case.
std::string write_seed_text(const qev_challenges::hypergraph::Seed& seed);

} // namespace qev::host
