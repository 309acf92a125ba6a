#pragma once
// One hypergraph partitioning instance, ready for GPU work: the incidence structure in six
// device buffers (every hyperedge's run of nodes and every node's run of hyperedges, each with
// an offset array), the seed it was generated from, and its counts. Only generate_instance
// makes one; everyone else reads it. The host holds the records it lends, so the layout is the
// host interface's QevChallenge, byte for byte.
#include "devbind/src/driver/safe/slice.h"
#include "host-interface/host_interface.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qev_challenges::hypergraph {

using devbind::driver::safe::CudaSlice;

// The 32 bytes an instance is generated from.
using Seed = std::array<std::uint8_t, 32>;

struct Challenge {
    CudaSlice<std::int32_t> d_hyperedge_sizes;   // num_hyperedges
    CudaSlice<std::int32_t> d_hyperedge_offsets; // num_hyperedges + 1
    CudaSlice<std::int32_t> d_hyperedge_nodes;   // total_connections
    // One entry per generated node: num_nodes or more, since the shuffle may leave nodes out.
    CudaSlice<std::int32_t> d_node_degrees;
    CudaSlice<std::int32_t> d_node_offsets;    // num_nodes + 1
    CudaSlice<std::int32_t> d_node_hyperedges; // total_connections
    Seed seed;
    std::uint32_t num_hyperedges;
    std::uint32_t num_nodes;
    std::uint32_t num_parts;
    std::uint32_t max_part_size;
    std::uint32_t total_connections;
    std::uint32_t baseline_connectivity_metric;
};

// A record the host lends, seen as what it is.
inline const Challenge& from_host(const QevChallenge& host) noexcept {
    return *reinterpret_cast<const Challenge*>(&host);
}

namespace layout {
using C = Challenge;
using H = QevChallenge;
static_assert(devbind::driver::safe::CudaSliceLayout::matches_host<std::int32_t>());
static_assert(std::is_standard_layout_v<C>);
static_assert(sizeof(C) == sizeof(H) && alignof(C) == alignof(H));
static_assert(offsetof(C, d_hyperedge_sizes) == offsetof(H, d_hyperedge_sizes));
static_assert(offsetof(C, d_hyperedge_offsets) == offsetof(H, d_hyperedge_offsets));
static_assert(offsetof(C, d_hyperedge_nodes) == offsetof(H, d_hyperedge_nodes));
static_assert(offsetof(C, d_node_degrees) == offsetof(H, d_node_degrees));
static_assert(offsetof(C, d_node_offsets) == offsetof(H, d_node_offsets));
static_assert(offsetof(C, d_node_hyperedges) == offsetof(H, d_node_hyperedges));
static_assert(offsetof(C, seed) == offsetof(H, seed) && sizeof(C::seed) == sizeof(H::seed));
static_assert(offsetof(C, num_hyperedges) == offsetof(H, num_hyperedges));
static_assert(offsetof(C, num_nodes) == offsetof(H, num_nodes));
static_assert(offsetof(C, num_parts) == offsetof(H, num_parts));
static_assert(offsetof(C, max_part_size) == offsetof(H, max_part_size));
static_assert(offsetof(C, total_connections) == offsetof(H, total_connections));
static_assert(offsetof(C, baseline_connectivity_metric) ==
              offsetof(H, baseline_connectivity_metric));
} // namespace layout

} // namespace qev_challenges::hypergraph
