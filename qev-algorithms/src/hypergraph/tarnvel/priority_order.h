#pragma once
// The order in which nodes are assigned: by priority, highest first, equal priorities in
// ascending node index.
#include <cstdint>
#include <span>
#include <vector>

namespace tarnvel {

// 0, 1, ..., num_nodes - 1 sorted by `priorities` (signed, descending, stable).
std::vector<std::uint64_t> priority_order(std::uint32_t num_nodes,
                                          std::span<const std::int32_t> priorities);

// values[order[k]] for every k; `line` is where an index out of range is reported.
std::vector<std::int32_t> gather(std::span<const std::int32_t> values,
                                 std::span<const std::uint64_t> order, std::uint32_t line);

} // namespace tarnvel
