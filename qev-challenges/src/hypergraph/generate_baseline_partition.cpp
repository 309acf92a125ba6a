// The generator's own 64-way partition of the generated hypergraph: a first split, five levels
// of greedy bisection, each with fresh hyperedge bit sets for every block and a snapshot of the
// partition as the level found it, and a finishing step.
#include "qev-challenges/src/hypergraph/generation.h"

#include <utility>

namespace qev_challenges::hypergraph {

namespace {

constexpr std::uint32_t kLevelSharedBytes = 400;

} // namespace

Step Generation::build_baseline_partition() {
    if (Step made =
            in_order([&] { return keep_zeros(num_nodes_, d_baseline_partition_); },
                     [&] { return keep_zeros(num_nodes_, d_partition_aux_); },
                     [&] {
                         return launch(kernels_.initialize_partitioning, per_item_shape(),
                                       [&](LaunchArgs& args) {
                                           args.push_arg(num_nodes_)
                                               .push_arg(std::as_const(*d_raw_node_degrees_))
                                               .push_arg(*d_baseline_partition_)
                                               .push_arg(*d_partition_aux_);
                                       });
                     });
        made.is_err()) {
        return made;
    }
    for (std::uint32_t level = 1; level != 6; ++level) {
        if (Step split = partition_level(level); split.is_err()) {
            return split;
        }
    }
    return launch(kernels_.finalize_bipartition, {1, 1, 1, 1024, 1, 1, 0}, [&](LaunchArgs& args) {
        args.push_arg(num_nodes_).push_arg(num_parts_).push_arg(*d_baseline_partition_);
    });
}

Step Generation::partition_level(std::uint32_t level) {
    bipartition_level_ = level;
    // Room for one bit per hyperedge for each of the level's blocks.
    const std::uint32_t words = ((num_hyperedges_ + 63) >> 6) << bipartition_level_;
    Buffer<std::uint64_t> d_part_edge_bits_a;
    Buffer<std::uint64_t> d_part_edge_bits_b;
    if (Step made = in_order([&] { return keep_zeros(words, d_part_edge_bits_a); },
                             [&] { return keep_zeros(words, d_part_edge_bits_b); });
        made.is_err()) {
        return made;
    }
    // The partition as the previous level left it; a failed copy is unrecoverable.
    const CudaSlice<std::int32_t> d_partition_snapshot =
        devbind::driver::safe::clone(*d_baseline_partition_);
    const LaunchShape shape = {1u << bipartition_level_, 1, 1, 1024, 1, 1, kLevelSharedBytes};
    return launch(kernels_.greedy_bipartition, shape, [&](LaunchArgs& args) {
        args.push_arg(bipartition_level_)
            .push_arg(num_nodes_)
            .push_arg(num_hyperedges_)
            .push_arg(std::as_const(*d_raw_node_hyperedges_))
            .push_arg(std::as_const(*d_raw_node_offsets_))
            .push_arg(std::as_const(*d_partition_aux_))
            .push_arg(std::as_const(*d_raw_node_degrees_))
            .push_arg(d_partition_snapshot)
            .push_arg(*d_baseline_partition_)
            .push_arg(*d_part_edge_bits_a)
            .push_arg(*d_part_edge_bits_b);
    });
}

} // namespace qev_challenges::hypergraph
