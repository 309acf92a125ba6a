/*
 * Turns the hyperedge clusters into the first partition. A launch over the node blocks fills the
 * preference buffers, which are read back, sorted by priority on the host and uploaded again for
 * the kernel that writes d_partition and d_part_sizes. Both allocate_buffers and
 * cluster_hyperedges must have succeeded first, since the buffer slots are dereferenced unchecked
 * and the clusters are an input. The last step prepares the refinement lists and sets the round
 * counter to 0.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/initial_assignment.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "qev-algorithms/src/hypergraph/tarnvel/device_copies.h"
#include "qev-algorithms/src/hypergraph/tarnvel/launch_kernel.h"
#include "qev-algorithms/src/hypergraph/tarnvel/priority_order.h"

#include <utility>

namespace tarnvel {

namespace safe = devbind::driver::safe;

namespace {

// Replaces `into` only after the copy succeeds, so a failed read leaves the old contents in place.
SolverResult<> read_into(const safe::CudaStream& stream, const safe::CudaSlice<std::int32_t>& from,
                         std::vector<std::int32_t>& into) {
    auto copied = read_back(stream, from);
    if (copied.is_err())
        return rt::Err{std::move(*copied.err())};
    into = std::move(*copied.ok());
    return rt::Ok{};
}

} // namespace

SolverResult<> assign_initial_partition(const safe::CudaStream& stream, const Kernels& kernels,
                                        const Challenge& challenge, const Setup& setup,
                                        DeviceBuffers& buffers, AssignmentState& assignment,
                                        RefinementState& refinement) {
    // Named locals are needed because launch_kernel takes its arguments by lvalue reference.
    std::int32_t num_nodes = as_kernel_int(challenge.num_nodes);
    std::int32_t num_parts = as_kernel_int(challenge.num_parts);
    std::int32_t cluster_size = as_kernel_int(setup.cluster_size);
    SolverResult<> done =
        launch_kernel(stream, *kernels.compute_node_preferences,
                      per_item_shape(setup.num_node_blocks, setup.block_size), num_nodes, num_parts,
                      cluster_size, challenge.d_node_hyperedges, challenge.d_node_offsets,
                      std::as_const(*buffers.d_hyperedge_clusters), challenge.d_hyperedge_offsets,
                      *buffers.d_pref_nodes, *buffers.d_pref_parts, *buffers.d_pref_aux,
                      *buffers.d_pref_priorities);
    // Each later step runs only while `done` is Ok, so the first error skips the remaining reads
    // and is the one returned.
    if (done.is_ok())
        done = read_into(stream, *buffers.d_pref_nodes, assignment.pref_nodes);
    if (done.is_ok())
        done = read_into(stream, *buffers.d_pref_parts, assignment.pref_parts);
    if (done.is_ok())
        done = read_into(stream, *buffers.d_pref_priorities, assignment.pref_priorities);
    if (done.is_err())
        return done;

    assignment.node_order = priority_order(challenge.num_nodes, assignment.pref_priorities);
    // Both gathers use the same order, so entry k of each list comes from one slot. Priorities {5,
    // 9, 5} give the order {1, 0, 2}, and parts {4, 7, 2} become {7, 4, 2}.
    assignment.sorted_nodes = gather(assignment.pref_nodes, assignment.node_order, 117);
    assignment.sorted_parts = gather(assignment.pref_parts, assignment.node_order, 118);
    done = keep(safe::memcpy_stod(stream, assignment.sorted_nodes), assignment.d_sorted_nodes);
    if (done.is_ok())
        done = keep(safe::memcpy_stod(stream, assignment.sorted_parts), assignment.d_sorted_parts);
    if (done.is_err())
        return done;

    std::int32_t max_part_size = as_kernel_int(challenge.max_part_size);
    done = launch_kernel(stream, *kernels.execute_node_assignments, single_thread_shape, num_nodes,
                         num_parts, max_part_size, std::as_const(*assignment.d_sorted_nodes),
                         std::as_const(*assignment.d_sorted_parts), *buffers.d_partition,
                         *buffers.d_part_sizes);
    if (done.is_err())
        return done;

    // The flag buffer has num_nodes slots and a slot yields at most one move, so this capacity
    // covers every round without reallocation.
    refinement.moves.reserve(challenge.num_nodes);
    refinement.sorted_move_nodes.reserve(challenge.num_nodes);
    refinement.sorted_move_parts.reserve(challenge.num_nodes);
    refinement.round = 0;
    return rt::Ok{};
}

} // namespace tarnvel
