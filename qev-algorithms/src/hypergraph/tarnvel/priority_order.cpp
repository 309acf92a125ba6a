/*
 * Sorts node indices rather than the values themselves, so that one order can rearrange several
 * parallel arrays through gather. Every index used to read a value is bounds-checked.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/priority_order.h"

#include "qev-algorithms/src/hypergraph/tarnvel/failure_location.h"
#include "rt/checked.h"

#include <algorithm>
#include <numeric>

namespace tarnvel {

std::vector<std::uint64_t> priority_order(std::uint32_t num_nodes,
                                          std::span<const std::int32_t> priorities) {
    std::vector<std::uint64_t> order(num_nodes);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    // The comparison must stay strict: with >= two equal priorities would each precede the other,
    // which std::stable_sort does not allow.
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
        return rt::checked_index(priorities, a, solver_location(115, 43)) >
               rt::checked_index(priorities, b, solver_location(115, 66));
    });
    return order;
}

// The result is as long as `order`, not `values`.
std::vector<std::int32_t> gather(std::span<const std::int32_t> values,
                                 std::span<const std::uint64_t> order, std::uint32_t line) {
    std::vector<std::int32_t> gathered;
    gathered.reserve(order.size());
    for (const std::uint64_t index : order)
        gathered.push_back(rt::checked_index(values, index, solver_location(line, 48)));
    return gathered;
}

} // namespace tarnvel
