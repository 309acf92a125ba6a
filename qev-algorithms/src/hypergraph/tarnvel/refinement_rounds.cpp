/*
 * Improves the partition round by round until a round reports the last one or the round limit is
 * reached. Each round launches the proposal kernel, reads its results back, sorts the flagged
 * moves on the host, uploads them and launches the kernel that applies them. d_partition and
 * d_part_sizes carry the result from one round to the next, while the host lists in
 * RefinementState are refilled. The initial assignment must have run before, as it fills both
 * buffers and resets the round counter.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/refinement_rounds.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "qev-algorithms/src/hypergraph/tarnvel/device_copies.h"
#include "qev-algorithms/src/hypergraph/tarnvel/failure_location.h"
#include "qev-algorithms/src/hypergraph/tarnvel/launch_kernel.h"
#include "rt/checked.h"

#include <utility>

namespace tarnvel {

namespace safe = devbind::driver::safe;

namespace {

// Tells the loop whether to start another round; errors travel separately in the SolverResult.
enum class Round { go_on, last };

// The first element of a one-element buffer, read back.
SolverResult<std::int32_t> read_count(const safe::CudaStream& stream,
                                      const safe::CudaSlice<std::int32_t>& count,
                                      std::uint32_t line) {
    // An empty copy is reported by checked_index at the location built from `line`, which tells
    // the two callers apart.
    auto copied = read_back(stream, count);
    if (copied.is_err())
        return rt::Err{std::move(*copied.err())};
    return rt::Ok{rt::checked_index(*copied.ok(), 0, solver_location(line, 28))};
}

SolverResult<Round> run_round(const safe::CudaStream& stream, const Kernels& kernels,
                              const Challenge& challenge, const Setup& setup,
                              DeviceBuffers& buffers, RefinementState& refinement) {
    std::int32_t num_nodes = as_kernel_int(challenge.num_nodes);
    std::int32_t num_parts = as_kernel_int(challenge.num_parts);
    std::int32_t max_part_size = as_kernel_int(challenge.max_part_size);
    std::int32_t num_hyperedges = as_kernel_int(challenge.num_hyperedges);
    // The kernel receives the number before the increment below, so the first round passes 0 and
    // the hundredth passes 99.
    std::int32_t round = refinement.round;
    // The partition and part sizes go in through std::as_const and are therefore read-only here;
    // only the later apply launch gets them as writable.
    if (auto proposed = launch_kernel(
            stream, *kernels.compute_refinement_moves,
            per_item_shape(setup.num_node_blocks, setup.block_size), num_nodes, num_parts,
            max_part_size, num_hyperedges, challenge.d_node_hyperedges, challenge.d_node_offsets,
            challenge.d_hyperedge_nodes, challenge.d_hyperedge_offsets,
            std::as_const(*buffers.d_partition), std::as_const(*buffers.d_part_sizes),
            *buffers.d_move_nodes, *buffers.d_move_parts, *buffers.d_move_flags,
            *buffers.d_move_priorities, *buffers.d_move_count, round, *buffers.d_refine_scratch,
            *buffers.d_refine_wide_scratch);
        proposed.is_err())
        return rt::Err{std::move(*proposed.err())};

    // launch_kernel has already synchronised the stream, so the count read here belongs to the
    // finished launch.
    auto count = read_count(stream, *buffers.d_move_count, 165);
    if (count.is_err())
        return rt::Err{std::move(*count.err())};
    // Stopping here saves reading back the four per-node move buffers.
    if (*count.ok() == 0)
        return rt::Ok{Round::last};

    auto flags = read_back(stream, *buffers.d_move_flags);
    if (flags.is_err())
        return rt::Err{std::move(*flags.err())};
    const std::vector<std::uint64_t> move_indices = flagged_slots(*flags.ok());
    // The count and the flags are tested separately, so a nonzero count with no flag of 1 or more
    // also ends the rounds, before any empty list is uploaded.
    if (move_indices.empty())
        return rt::Ok{Round::last};
    auto nodes = read_back(stream, *buffers.d_move_nodes);
    if (nodes.is_err())
        return rt::Err{std::move(*nodes.err())};
    auto parts = read_back(stream, *buffers.d_move_parts);
    if (parts.is_err())
        return rt::Err{std::move(*parts.err())};
    auto priorities = read_back(stream, *buffers.d_move_priorities);
    if (priorities.is_err())
        return rt::Err{std::move(*priorities.err())};

    // Only rounds that reach this point are counted; the early returns above leave the counter
    // unchanged.
    ++refinement.round;
    collect_moves(refinement.moves, move_indices, *nodes.ok(), *parts.ok(), *priorities.ok());
    split_moves(refinement.moves, refinement.sorted_move_nodes, refinement.sorted_move_parts);

    // These device copies belong to this round alone. They must outlive the apply launch, which
    // holds because launch_kernel synchronises before it returns Ok.
    auto d_sorted_move_nodes = safe::memcpy_stod(stream, refinement.sorted_move_nodes);
    if (d_sorted_move_nodes.is_err())
        return driver_failure(*d_sorted_move_nodes.err());
    auto d_sorted_move_parts = safe::memcpy_stod(stream, refinement.sorted_move_parts);
    if (d_sorted_move_parts.is_err())
        return driver_failure(*d_sorted_move_parts.err());
    // A new zeroed counter each round keeps earlier rounds out of the applied count.
    auto d_applied_count = safe::alloc_zeros<std::int32_t>(stream, 1);
    if (d_applied_count.is_err())
        return driver_failure(*d_applied_count.err());

    // The number of flagged moves, which can be smaller than num_nodes; it tells the kernel how
    // long the two uploaded lists are.
    std::int32_t num_moves = as_kernel_int(refinement.sorted_move_nodes.size());
    if (auto applied = launch_kernel(
            stream, *kernels.execute_refinement_moves, single_thread_shape, num_moves,
            std::as_const(*d_sorted_move_nodes.ok()), std::as_const(*d_sorted_move_parts.ok()),
            max_part_size, *buffers.d_partition, *buffers.d_part_sizes, *d_applied_count.ok());
        applied.is_err())
        return rt::Err{std::move(*applied.err())};
    // Zero applied moves ends the loop even though moves were proposed; any other value continues
    // it.
    auto applied_count = read_count(stream, *d_applied_count.ok(), 213);
    if (applied_count.is_err())
        return rt::Err{std::move(*applied_count.err())};
    // The round's buffers and copies are released on the way out, newest first.
    return rt::Ok{*applied_count.ok() == 0 ? Round::last : Round::go_on};
}

} // namespace

// Running out of moves and reaching the limit both return Ok; only a failed round returns an
// error.
SolverResult<> run_refinement_rounds(const safe::CudaStream& stream, const Kernels& kernels,
                                     const Challenge& challenge, const Setup& setup,
                                     DeviceBuffers& buffers, RefinementState& refinement) {
    while (true) {
        auto ended = run_round(stream, kernels, challenge, setup, buffers, refinement);
        if (ended.is_err())
            return rt::Err{std::move(*ended.err())};
        // Testing for equality is enough, because the counter starts at 0 and rises by at most one
        // per call. After the hundredth counted round it equals 100 and the loop ends.
        if (*ended.ok() == Round::last || refinement.round == max_refinement_rounds)
            return rt::Ok{};
    }
}

} // namespace tarnvel
