// The node shuffle: the nodes that some hyperedge holds get new numbers in a random order drawn
// from the seed, the others are left out, and everything per node follows the new numbering.
// Then every hyperedge's members are put in a random order of their own.
#include "platform/module/generation_support.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

using qev::module::generation::ItemRandom;
using qev::module::generation::launched_items;
using qev::module::generation::Purpose;

// shuffle_aux receives every generated node's new number, or 0xFFFFFFFF when it is left out.
void shuffle_nodes(const qev::kit::Launch& launch, const std::uint8_t* seed,
                   std::uint32_t num_nodes, const std::int32_t* partition,
                   const std::int32_t* sizes, const std::int32_t* offsets,
                   const std::int32_t* raw_hyperedge_nodes, const std::int32_t* raw_node_degrees,
                   const std::int32_t*, const std::int32_t*, const float* node_weights,
                   const std::int32_t* balance_weights, float* shuffled_node_weights,
                   std::int32_t* shuffled_partition, std::int32_t* hyperedge_nodes,
                   std::uint32_t* new_numbers, std::int32_t* node_degrees,
                   std::uint32_t* dropped_node_count) {
    const std::uint64_t n = launched_items(launch, num_nodes);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order(n);
    launch.parallel_for(n, [&](std::uint64_t v) {
        ItemRandom random(seed, Purpose::node_order, v);
        order[v] = {random.next_u64(), static_cast<std::uint32_t>(v)};
    });
    std::sort(order.begin(), order.end());

    std::uint32_t kept = 0;
    for (const auto& [key, v] : order) {
        new_numbers[v] = balance_weights[v] != 0 ? kept++ : UINT32_MAX;
    }
    *dropped_node_count = static_cast<std::uint32_t>(n) - kept;

    launch.parallel_for(n, [&](std::uint64_t v) {
        const std::uint32_t to = new_numbers[v];
        if (to == UINT32_MAX) {
            return;
        }
        shuffled_node_weights[to] = node_weights[v];
        shuffled_partition[to] = partition[v];
        node_degrees[to] = raw_node_degrees[v];
    });
    // Hyperedge order and sizes stay; only the node numbers change. There are as many
    // hyperedges as generated nodes.
    launch.parallel_for(n, [&](std::uint64_t e) {
        for (std::int32_t k = offsets[e]; k < offsets[e] + sizes[e]; ++k) {
            const std::int32_t v = raw_hyperedge_nodes[k];
            const bool known = v >= 0 && static_cast<std::uint64_t>(v) < n;
            hyperedge_nodes[k] = known && new_numbers[v] != UINT32_MAX
                                     ? static_cast<std::int32_t>(new_numbers[v])
                                     : 0;
        }
    });
}
QEV_EXPORT_KERNEL(shuffle_nodes)

// Each hyperedge's run, shuffled in place: its place and length stay.
void finalize_shuffle(const qev::kit::Launch& launch, const std::uint8_t* seed,
                      std::uint32_t num_hyperedges, const std::int32_t* sizes,
                      const std::int32_t* offsets, std::int32_t* hyperedge_nodes) {
    launch.parallel_for(launched_items(launch, num_hyperedges), [&](std::uint64_t e) {
        ItemRandom random(seed, Purpose::member_order, e);
        std::int32_t* run = hyperedge_nodes + offsets[e];
        for (std::int32_t k = sizes[e] - 1; k > 0; --k) {
            std::swap(run[k], run[random.below(static_cast<std::uint32_t>(k) + 1)]);
        }
    });
}
QEV_EXPORT_KERNEL(finalize_shuffle)
