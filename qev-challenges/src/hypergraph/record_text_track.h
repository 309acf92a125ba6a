#pragma once
// The text form of a Track: key=value pairs joined by ",", here the one pair
// "num_hyperedges=<decimal>".
#include "qev-challenges/src/hypergraph/record_text.h"
#include "qev-challenges/src/hypergraph/track.h"
#include "rt/result.h"

#include <string>
#include <string_view>

namespace qev_challenges::hypergraph {

std::string write_track_text(const Track& track);

// Every pair must have a known key, once, with a value that fits its field; no field may be
// left out.
rt::Result<Track, RecordTextError> read_track_text(std::string_view text);

} // namespace qev_challenges::hypergraph
