#pragma once
// The text form of a Solution: its compact binary serialisation (the entry count, then every
// part index, each as a variable-length number), compressed, then base64-encoded.
#include "qev-challenges/src/hypergraph/record_text.h"
#include "qev-challenges/src/hypergraph/solution.h"
#include "rt/result.h"

#include <string>
#include <string_view>

namespace qev_challenges::hypergraph {

std::string write_solution_text(const Solution& solution);

rt::Result<Solution, RecordTextError> read_solution_text(std::string_view text);

} // namespace qev_challenges::hypergraph
