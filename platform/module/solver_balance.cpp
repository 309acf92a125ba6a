// balance_final: makes the part sizes fit [min_part_size, max_part_size] where the node count
// allows it. Nodes with no valid part go to the smallest part; an underfull part takes a node
// of the largest part, an overfull one gives nodes to the smallest part.
#include "platform/driver/kit/kernel.h"
#include "platform/module/solver_parts.h"

#include <cstdint>

namespace {

// The node of `part` with the highest index.
std::int32_t last_node_of(std::int32_t part, std::int32_t num_nodes,
                          const std::int32_t* partition) {
    for (std::int32_t v = num_nodes - 1; v >= 0; --v)
        if (partition[v] == part)
            return v;
    return -1;
}

std::int32_t largest_part(std::int32_t num_parts, const std::int32_t* part_sizes) {
    std::int32_t best = 0;
    for (std::int32_t p = 1; p < num_parts; ++p)
        if (part_sizes[p] > part_sizes[best])
            best = p;
    return best;
}

void move_node(std::int32_t node, std::int32_t to, std::int32_t* partition,
               std::int32_t* part_sizes) {
    --part_sizes[partition[node]];
    partition[node] = to;
    ++part_sizes[to];
}

} // namespace

void balance_final(const qev::kit::Launch&, std::int32_t num_nodes, std::int32_t num_parts,
                   std::int32_t min_part_size, std::int32_t max_part_size, std::int32_t* partition,
                   std::int32_t* part_sizes) {
    if (num_nodes <= 0 || num_parts <= 0)
        return;
    for (std::int32_t p = 0; p < num_parts; ++p)
        part_sizes[p] = 0;
    for (std::int32_t v = 0; v < num_nodes; ++v)
        if (partition[v] >= 0 && partition[v] < num_parts)
            ++part_sizes[partition[v]];
    for (std::int32_t v = 0; v < num_nodes; ++v) {
        if (partition[v] < 0 || partition[v] >= num_parts) {
            partition[v] = qev::module::smallest_part(num_parts, part_sizes);
            ++part_sizes[partition[v]];
        }
    }
    for (std::int32_t p = 0; p < num_parts; ++p) {
        while (part_sizes[p] < min_part_size) {
            const std::int32_t donor = largest_part(num_parts, part_sizes);
            if (part_sizes[donor] <= min_part_size)
                break;
            move_node(last_node_of(donor, num_nodes, partition), p, partition, part_sizes);
        }
    }
    for (std::int32_t p = 0; p < num_parts; ++p) {
        while (part_sizes[p] > max_part_size) {
            const std::int32_t taker = qev::module::smallest_part(num_parts, part_sizes);
            if (part_sizes[taker] >= max_part_size)
                break;
            move_node(last_node_of(p, num_nodes, partition), taker, partition, part_sizes);
        }
    }
}
QEV_EXPORT_KERNEL(balance_final)
