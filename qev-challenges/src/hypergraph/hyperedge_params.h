#pragma once
// The block of twenty parameters that shapes the generated hyperedges, drawn on the host from
// seven words of the seeded generator; only the kernel generate_hyperedges reads it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph {

inline constexpr std::size_t kHyperedgeParamCount = 20;

// The top 24 bits of a draw, scaled into [0, 1 - 2^-24]; exact.
float unit_float(std::uint32_t draw);

// Entries 1 to 7 from the seven unit values, in draw order; entry 0 is 20 and entries 8 to 19
// keep their 0.
void fill_hyperedge_params(std::span<float, kHyperedgeParamCount> params,
                           const std::array<float, 7>& u);

// A new block of kHyperedgeParamCount entries, allocated before `next_draw` is called seven
// times.
template <class NextDraw>
std::vector<float> draw_hyperedge_params(NextDraw&& next_draw) {
    std::vector<float> params(kHyperedgeParamCount);
    std::array<float, 7> u;
    for (float& value : u) {
        value = unit_float(next_draw());
    }
    fill_hyperedge_params(std::span<float, kHyperedgeParamCount>(params), u);
    return params;
}

} // namespace qev_challenges::hypergraph
