/*
 * Allocates the device memory that all phases share, then runs the clustering launch whose labels
 * the initial assignment reads. allocate_buffers also stores num_node_blocks in Setup, and later
 * per-node launches take their shape from it. It must therefore run before the other phases, with
 * block_size already set.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/setup.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "qev-algorithms/src/hypergraph/tarnvel/block_size.h"
#include "qev-algorithms/src/hypergraph/tarnvel/device_copies.h"
#include "qev-algorithms/src/hypergraph/tarnvel/launch_kernel.h"

#include <utility>

namespace tarnvel {

namespace safe = devbind::driver::safe;

namespace {

// Working memory of the refinement per thread of the per-node launch.
constexpr std::uint64_t refine_scratch_per_thread = 3000;
// Parts beyond this need the second scratch buffer at full length.
constexpr std::uint32_t parts_without_wide_scratch = 64;

// Moves a new zero-filled buffer into its slot through keep, so callers handle only one status.
template <class T>
SolverResult<> allocate(const safe::CudaStream& stream, std::uint64_t n, DeviceBuffer<T>& slot) {
    return keep(safe::alloc_zeros<T>(stream, n), slot);
}

} // namespace

SolverResult<> allocate_buffers(const safe::CudaStream& stream, const Challenge& challenge,
                                Setup& setup, DeviceBuffers& buffers) {
    const std::uint64_t num_nodes = challenge.num_nodes;
    const std::uint64_t num_hyperedges = challenge.num_hyperedges;
    SolverResult<> made = allocate(stream, num_hyperedges, buffers.d_hyperedge_clusters);
    if (made.is_ok())
        made = allocate(stream, num_nodes, buffers.d_partition);
    if (made.is_err())
        return made;
    const std::uint32_t num_parts = challenge.num_parts;
    // The table continues in the member order of DeviceBuffers, so release stays newest first. It
    // covers the 32-bit buffers only; the two 64-bit scratch buffers follow separately.
    const std::pair<DeviceBuffer<std::int32_t>*, std::uint64_t> counted[] = {
        {&buffers.d_part_sizes, num_parts},      {&buffers.d_pref_nodes, num_nodes},
        {&buffers.d_pref_parts, num_nodes},      {&buffers.d_pref_aux, num_nodes},
        {&buffers.d_pref_priorities, num_nodes}, {&buffers.d_move_nodes, num_nodes},
        {&buffers.d_move_parts, num_nodes},      {&buffers.d_move_flags, num_nodes},
        {&buffers.d_move_priorities, num_nodes}, {&buffers.d_move_count, 1}};
    // Returning early leaves the remaining slots empty, and an empty optional has nothing to
    // release.
    for (const auto& [slot, n] : counted) {
        if (auto allocated = allocate(stream, n, *slot); allocated.is_err())
            return allocated;
    }
    // This shape must match the one used by the refinement launch, since the scratch size below is
    // derived from the same two values.
    setup.num_node_blocks = blocks_for(challenge.num_nodes, setup.block_size);
    // Formed in 64 bits: beyond about 1.4 million threads a 32-bit product would wrap and give
    // the kernel less memory than it is told it has.
    const std::uint64_t scratch =
        std::uint64_t{setup.num_node_blocks} * setup.block_size * refine_scratch_per_thread;
    // The length counts 64-bit elements, not bytes. With 4 blocks of 256 threads it is 1024 * 3000
    // = 3,072,000 elements, or 24,576,000 bytes.
    if (auto allocated = allocate(stream, scratch, buffers.d_refine_scratch); allocated.is_err())
        return allocated;
    // With 64 parts the buffer has one element, with 65 it has the full scratch length. It is
    // never left out, because run_round dereferences the slot whatever the number of parts.
    return allocate(stream, num_parts <= parts_without_wide_scratch ? 1 : scratch,
                    buffers.d_refine_wide_scratch);
}

SolverResult<> cluster_hyperedges(const safe::CudaStream& stream, const Kernels& kernels,
                                  const Challenge& challenge, const Setup& setup,
                                  DeviceBuffers& buffers) {
    std::int32_t num_hyperedges = as_kernel_int(challenge.num_hyperedges);
    std::int32_t cluster_size = as_kernel_int(setup.cluster_size);
    // Counted from the hyperedges and kept local, because num_node_blocks in Setup covers the
    // nodes instead.
    const std::uint32_t blocks = blocks_for(challenge.num_hyperedges, setup.block_size);
    return launch_kernel(stream, *kernels.hyperedge_clustering,
                         per_item_shape(blocks, setup.block_size), num_hyperedges, cluster_size,
                         challenge.d_hyperedge_nodes, challenge.d_hyperedge_offsets,
                         *buffers.d_hyperedge_clusters);
}

} // namespace tarnvel
