/*
 * Builds the wording of read failures: small functions each write one fixed description into a
 * sink, and `expected` joins such a description to the problem found.
 */
#include "qev-challenges/src/hypergraph/record_text.h"

namespace qev_challenges::hypergraph {

bool describe_track_text(devbind::TextSink& sink) {
    return sink.write("a string of the form 'key=value,key=value'");
}

bool describe_solution_text(devbind::TextSink& sink) {
    return sink.write(
        "a base64 encoding of the compressed compact binary serialisation of a Solution");
}

bool describe_solution_data(devbind::TextSink& sink) {
    return sink.write("struct SolutionData");
}

bool describe_solution_data_field(devbind::TextSink& sink) {
    return sink.write("field identifier");
}

// Nothing is escaped: a quote inside `text` is copied as it stands.
std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The sink writes into `message` itself, so `describe` must run before the move.
RecordTextError expected(std::string_view problem, bool (*describe)(devbind::TextSink&)) {
    std::string message(problem);
    message += ", expected ";
    devbind::StringSink sink(message);
    describe(sink);
    return {std::move(message)};
}

} // namespace qev_challenges::hypergraph
