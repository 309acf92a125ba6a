#pragma once
// A Solution with its evaluated connectivity metric, as a record with named fields. Nothing in
// the plug-in makes or reads one; its text form is a braced record of the two fields:
//   {"connectivity_metric":2,"partition":[0,0,0,1,1]}
#include "qev-challenges/src/hypergraph/record_text.h"
#include "rt/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qev_challenges::hypergraph {

struct SolutionData {
    std::uint32_t connectivity_metric = 0;
    std::vector<std::uint32_t> partition;

    bool operator==(const SolutionData&) const = default;
};

std::string write_solution_data_text(const SolutionData& data);

// Both fields must be present, and no other.
rt::Result<SolutionData, RecordTextError> read_solution_data_text(std::string_view text);

} // namespace qev_challenges::hypergraph
