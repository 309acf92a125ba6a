/*
 * Writes a solution with its metric as a braced record and reads one back. Reading lets the JSON
 * reader parse the text, then converts field by field, refusing an unknown field or a bad value as
 * soon as it is met and a missing field only afterwards.
 */
#include "qev-challenges/src/hypergraph/solution_data.h"

#include "qev-binary/src/json_reader.h"

#include <limits>
#include <optional>

namespace qev_challenges::hypergraph {

namespace {

constexpr std::string_view kConnectivityMetric = "connectivity_metric";
constexpr std::string_view kPartition = "partition";

// A number is taken only if the parser holds it as an unsigned 64-bit integer and it is at most
// 4294967295, so nothing is silently cut to 32 bits.
std::optional<std::uint32_t> as_u32(const qev::JsonValue& value) {
    const auto* number = std::get_if<std::uint64_t>(&value.value);
    if (number == nullptr || *number > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*number);
}

// One unsuitable element refuses the whole array. An empty array is a valid value and gives an
// empty vector, which differs from giving nothing.
std::optional<std::vector<std::uint32_t>> as_u32_array(const qev::JsonValue& value) {
    const auto* array = std::get_if<qev::JsonArray>(&value.value);
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> values;
    values.reserve(array->size());
    for (const qev::JsonValue& element : *array) {
        const auto part = as_u32(element);
        if (!part) {
            return std::nullopt;
        }
        values.push_back(*part);
    }
    return values;
}

} // namespace

std::string write_solution_data_text(const SolutionData& data) {
    std::string text = "{" + quoted(kConnectivityMetric) + ":" +
                       std::to_string(data.connectivity_metric) + "," + quoted(kPartition) + ":[";
    for (std::size_t i = 0; i < data.partition.size(); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(data.partition[i]);
    }
    return text + "]}";
}

rt::Result<SolutionData, RecordTextError> read_solution_data_text(std::string_view text) {
    auto record = qev::read_json_object(text);
    if (record.is_err()) {
        return rt::Err{expected("invalid record text (" + record.err()->describe() + ")",
                                describe_solution_data)};
    }
    std::optional<std::uint32_t> connectivity_metric;
    std::optional<std::vector<std::uint32_t>> partition;
    for (const auto& [key, value] : *record.ok()) {
        if (key == kConnectivityMetric) {
            connectivity_metric = as_u32(value);
        } else if (key == kPartition) {
            partition = as_u32_array(value);
        } else {
            return rt::Err{expected("unknown field " + quoted(key), describe_solution_data_field)};
        }
        // Only the field just converted is tested, as the other may not have been reached yet.
        if (!(key == kConnectivityMetric ? connectivity_metric.has_value()
                                         : partition.has_value())) {
            return rt::Err{
                expected("invalid value for field " + quoted(key), describe_solution_data)};
        }
    }
    // The loop above has refused every field that failed to convert, so a field that is present
    // also has its value set. This makes the two dereferences below valid; without it, a record
    // such as {} would reach them with nothing set.
    for (const std::string_view field : {kConnectivityMetric, kPartition}) {
        if (!record.ok()->contains(std::string(field))) {
            return rt::Err{expected("missing field " + quoted(field), describe_solution_data)};
        }
    }
    return rt::Ok{SolutionData{*connectivity_metric, std::move(*partition)}};
}

} // namespace qev_challenges::hypergraph
