#include "qev-challenges/src/hypergraph/hyperedge_params.h"

namespace qev_challenges::hypergraph {

float unit_float(std::uint32_t draw) {
    return static_cast<float>(draw >> 8) * 0x1p-24f;
}

void fill_hyperedge_params(std::span<float, kHyperedgeParamCount> params,
                           const std::array<float, 7>& u) {
    // Every product is rounded to single precision before its sum: no fused multiply-add, so
    // both targets give the same bits.
#pragma clang fp contract(off)
    params[0] = 20.0f;
    params[1] = u[0] * 4.0f + 20.0f;
    params[2] = u[1] * 14.0f + 19.0f;
    params[3] = u[2] * 6.0f + 20.0f;
    params[4] = u[3] * 15.0f + 1.0f;
    params[5] = u[4] * 0.3f;
    params[6] = u[5] * 0.1f;
    params[7] = u[6] * 0.01f;
}

} // namespace qev_challenges::hypergraph
