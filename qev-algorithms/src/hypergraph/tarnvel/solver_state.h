#pragma once
// What one call of the solver holds, phase by phase. Each record's members are declared in the
// order they are taken, so that they are released newest first, on success, on a failure return
// and while a failure unwinds; a member not yet taken releases nothing.
#include "devbind/src/driver/safe/slice.h"
#include "qev-algorithms/src/hypergraph/tarnvel/refinement_moves.h"
#include "qev-challenges/src/hypergraph/challenge.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnvel {

using qev_challenges::hypergraph::Challenge;
template <class T>
using DeviceBuffer = std::optional<devbind::driver::safe::CudaSlice<T>>;

// The setup values every phase uses.
struct Setup {
    std::uint32_t block_size = 0;
    std::uint64_t cluster_size = 0;
    std::uint32_t num_node_blocks = 0;
};

// The work buffers, all made zero-filled before the first launch.
struct DeviceBuffers {
    DeviceBuffer<std::int32_t> d_hyperedge_clusters;
    DeviceBuffer<std::int32_t> d_partition;
    DeviceBuffer<std::int32_t> d_part_sizes;
    DeviceBuffer<std::int32_t> d_pref_nodes;
    DeviceBuffer<std::int32_t> d_pref_parts;
    DeviceBuffer<std::int32_t> d_pref_aux;
    DeviceBuffer<std::int32_t> d_pref_priorities;
    DeviceBuffer<std::int32_t> d_move_nodes;
    DeviceBuffer<std::int32_t> d_move_parts;
    DeviceBuffer<std::int32_t> d_move_flags;
    DeviceBuffer<std::int32_t> d_move_priorities;
    DeviceBuffer<std::int32_t> d_move_count;
    DeviceBuffer<std::uint64_t> d_refine_scratch;
    DeviceBuffer<std::uint64_t> d_refine_wide_scratch;
};

// Made by the initial assignment and kept to the end.
struct AssignmentState {
    std::vector<std::int32_t> pref_nodes;
    std::vector<std::int32_t> pref_parts;
    std::vector<std::int32_t> pref_priorities;
    std::vector<std::uint64_t> node_order;
    std::vector<std::int32_t> sorted_nodes;
    std::vector<std::int32_t> sorted_parts;
    DeviceBuffer<std::int32_t> d_sorted_nodes;
    DeviceBuffer<std::int32_t> d_sorted_parts;
};

// The lists that every refinement round empties and refills.
struct RefinementState {
    std::vector<RefinementMove> moves;
    std::vector<std::int32_t> sorted_move_nodes;
    std::vector<std::int32_t> sorted_move_parts;
    std::int32_t round = 0;
};

// The 32-bit copies of the challenge's counts that the kernels receive.
inline std::int32_t as_kernel_int(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

} // namespace tarnvel
