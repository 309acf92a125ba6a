#pragma once
// Small hypergraphs for the solver tests, as lists of node lists, and their connectivity metric.
#include <cstdint>
#include <set>
#include <vector>

namespace tarnvel::test {

using Hyperedges = std::vector<std::vector<std::int32_t>>;
using Ints = std::vector<std::int32_t>;

struct Hypergraph {
    Hyperedges hyperedges;
    std::uint32_t num_nodes;
    std::uint32_t num_parts;
    std::uint32_t max_part_size;
};

// Sum over hyperedges of (parts it touches - 1).
inline std::uint64_t connectivity(const Hyperedges& hyperedges,
                                  const std::vector<std::uint32_t>& partition) {
    std::uint64_t metric = 0;
    for (const auto& edge : hyperedges) {
        std::set<std::uint32_t> parts;
        for (const std::int32_t v : edge)
            parts.insert(partition[v]);
        metric += parts.size() - 1;
    }
    return metric;
}

} // namespace tarnvel::test
