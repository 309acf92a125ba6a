#pragma once
// Part-size helpers shared by the solver's single-thread kernels.
#include <cstdint>

namespace qev::module {

// ceil(num_nodes / num_parts), but never above max_part_size (when that is positive).
inline std::int32_t even_share(std::int32_t num_nodes, std::int32_t num_parts,
                               std::int32_t max_part_size) {
    const std::int64_t share = (std::int64_t{num_nodes} + num_parts - 1) / num_parts;
    if (max_part_size > 0 && share > max_part_size)
        return max_part_size;
    return static_cast<std::int32_t>(share);
}

inline std::int32_t smallest_part(std::int32_t num_parts, const std::int32_t* part_sizes) {
    std::int32_t best = 0;
    for (std::int32_t p = 1; p < num_parts; ++p)
        if (part_sizes[p] < part_sizes[best])
            best = p;
    return best;
}

inline std::int32_t largest_part(std::int32_t num_parts, const std::int32_t* part_sizes) {
    std::int32_t best = 0;
    for (std::int32_t p = 1; p < num_parts; ++p)
        if (part_sizes[p] > part_sizes[best])
            best = p;
    return best;
}

// `wanted` when it holds fewer than `limit` nodes, else the closest part that does (the higher
// one first at equal distance); the smallest part when none does.
inline std::int32_t nearest_part_below(std::int32_t wanted, std::int32_t limit,
                                       std::int32_t num_parts, const std::int32_t* part_sizes) {
    if (wanted < 0 || wanted >= num_parts)
        wanted = 0;
    for (std::int32_t distance = 0; distance < num_parts; ++distance) {
        const std::int32_t above = wanted + distance;
        if (above < num_parts && part_sizes[above] < limit)
            return above;
        const std::int32_t below = wanted - distance;
        if (below >= 0 && part_sizes[below] < limit)
            return below;
    }
    return smallest_part(num_parts, part_sizes);
}

} // namespace qev::module
