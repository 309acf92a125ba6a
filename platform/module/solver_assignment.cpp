// execute_node_assignments: gives each node, in the order received, its preferred part while
// that part holds fewer than max_part_size nodes, otherwise the nearest part that does; then
// gives every part left empty a node of the largest part. One thread: each placement depends
// on the sizes the placements before it left.
#include "platform/driver/kit/kernel.h"
#include "platform/module/solver_parts.h"

#include <cstdint>

void execute_node_assignments(const qev::kit::Launch&, std::int32_t num_nodes,
                              std::int32_t num_parts, std::int32_t max_part_size,
                              const std::int32_t* sorted_nodes, const std::int32_t* sorted_parts,
                              std::int32_t* partition, std::int32_t* part_sizes) {
    if (num_nodes <= 0 || num_parts <= 0)
        return;
    for (std::int32_t p = 0; p < num_parts; ++p)
        part_sizes[p] = 0;
    for (std::int32_t v = 0; v < num_nodes; ++v)
        partition[v] = -1;
    // A limit that is no limit (or none at all) still keeps the parts even.
    const std::int32_t limit = max_part_size > 0
                                   ? max_part_size
                                   : qev::module::even_share(num_nodes, num_parts, max_part_size);
    for (std::int32_t k = 0; k < num_nodes; ++k) {
        const std::int32_t node = sorted_nodes[k];
        if (node < 0 || node >= num_nodes || partition[node] >= 0)
            continue;
        const std::int32_t part =
            qev::module::nearest_part_below(sorted_parts[k], limit, num_parts, part_sizes);
        partition[node] = part;
        ++part_sizes[part];
    }
    // Nodes that no entry named go where there is most room.
    for (std::int32_t v = 0; v < num_nodes; ++v) {
        if (partition[v] < 0) {
            const std::int32_t part = qev::module::smallest_part(num_parts, part_sizes);
            partition[v] = part;
            ++part_sizes[part];
        }
    }
    // An empty part takes the highest-numbered node of the largest part.
    for (std::int32_t p = 0; p < num_parts; ++p) {
        if (part_sizes[p] > 0)
            continue;
        const std::int32_t largest = qev::module::largest_part(num_parts, part_sizes);
        if (part_sizes[largest] <= 1)
            break;
        for (std::int32_t v = num_nodes - 1; v >= 0; --v) {
            if (partition[v] == largest) {
                partition[v] = p;
                --part_sizes[largest];
                ++part_sizes[p];
                break;
            }
        }
    }
}
QEV_EXPORT_KERNEL(execute_node_assignments)
