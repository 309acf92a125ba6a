#pragma once
// The hyperparameters as read: string keys in ascending byte order, values of every JSON kind.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace qev {

struct JsonValue;

using JsonArray = std::vector<JsonValue>;
// std::string compares its bytes as unsigned values, so the keys are in ascending byte order.
using JsonMap = std::map<std::string, JsonValue>;

struct JsonValue {
    // A number is unsigned when it is a non-negative integer that fits, signed when it is a
    // negative one that fits, and floating-point otherwise.
    using Kind = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                              std::string, JsonArray, JsonMap>;

    Kind value;

    bool operator==(const JsonValue&) const = default;
};

} // namespace qev
