#pragma once
// A linear order of the nodes in which nodes that share edges lie close together, so that
// cutting it into stretches gives parts that most edges touch few of.
#include "platform/module/partition_hypergraph.h"

#include <cstdint>
#include <vector>

namespace qev::module::partition {

// Starts from `keys` (one per node, lower first, ties by index) and then, `rounds` times, puts
// every edge at the mean place of its pins and every node at the mean place of its edges
// (a node without edges keeps its place), and numbers the places anew by rank. The mean pulls
// each node toward the bulk of its neighbours; ranking keeps the places spread over the line.
std::vector<std::int32_t> smoothed_order(const qev::kit::Launch& launch, const Hypergraph& graph,
                                         std::vector<std::int64_t> keys, int rounds);

} // namespace qev::module::partition
