#pragma once
// The text forms of the package's records, for use outside the plug-in: what each reader
// expects, and the failure it gives when a text does not fit. Every failure names what was
// wrong, then ", expected " and the reader's description of its input.
#include "devbind/src/text_sink.h"

#include <string>
#include <string_view>

namespace qev_challenges::hypergraph {

struct RecordTextError {
    std::string message;

    std::string describe() const { return message; }
};

// What each reader expects. Each writes its description, and nothing else, into `sink` and
// returns the sink's result.
bool describe_track_text(devbind::TextSink& sink);
bool describe_solution_text(devbind::TextSink& sink);
bool describe_solution_data(devbind::TextSink& sink);
bool describe_solution_data_field(devbind::TextSink& sink);

// `text` between double quotes, as the failures name what they found.
std::string quoted(std::string_view text);

// "<problem>, expected <description>".
RecordTextError expected(std::string_view problem, bool (*describe)(devbind::TextSink&));

} // namespace qev_challenges::hypergraph
