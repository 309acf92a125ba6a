// The last stretch of generation: the node shuffle, which renumbers the nodes and leaves some
// out, the rework of every hyperedge's run, the node-to-hyperedge lists of the new numbering,
// and the connectivity metric of the baseline partition in that numbering.
#include "qev-challenges/src/hypergraph/generation.h"

#include <utility>

namespace qev_challenges::hypergraph {

// Expects the earlier phases to have filled the raw lists, the baseline partition,
// `total_connections_` and `per_item_grid_`. Each step is a lambda, so its arguments are evaluated
// when it runs, not when the list is built. The later steps rely on this, because `num_nodes_`
// changes halfway through.
Step Generation::shuffle_and_score() {
    // Per generated node: n entries, even though the instance keeps fewer nodes.
    const std::uint32_t n = num_hyperedges_;
    return in_order(
        [&] { return keep_zeros(n, d_shuffled_node_weights_); },
        [&] { return keep_zeros(n, d_shuffled_partition_); },
        [&] { return keep_zeros(total_connections_, d_hyperedge_nodes_); },
        [&] { return keep_zeros(n, d_shuffle_aux_); },
        [&] { return keep_zeros(n, d_node_degrees_); },
        [&] { return keep_zeros(1, d_dropped_node_count_); },
        [&] {
            // Runs while `num_nodes_` still holds the generated count. With n = 5000 the grid is
            // (5000 + 1023) >> 10 = 5 blocks, so 5120 threads cover 5000 items.
            return launch(kernels_.shuffle_nodes, per_item_shape(), [&](LaunchArgs& args) {
                // Arguments are positional and must follow the kernel's parameter order. Those
                // wrapped in std::as_const are inputs; the last six buffers are passed as
                // writable.
                args.push_arg(std::as_const(*d_seed_))
                    .push_arg(num_nodes_)
                    .push_arg(std::as_const(*d_baseline_partition_))
                    .push_arg(std::as_const(*d_hyperedge_sizes_))
                    .push_arg(std::as_const(*d_hyperedge_offsets_))
                    .push_arg(std::as_const(*d_raw_hyperedge_nodes_))
                    .push_arg(std::as_const(*d_raw_node_degrees_))
                    .push_arg(std::as_const(*d_raw_node_hyperedges_))
                    .push_arg(std::as_const(*d_raw_node_offsets_))
                    .push_arg(std::as_const(*d_node_weights_))
                    .push_arg(std::as_const(*d_partition_aux_))
                    .push_arg(*d_shuffled_node_weights_)
                    .push_arg(*d_shuffled_partition_)
                    .push_arg(*d_hyperedge_nodes_)
                    .push_arg(*d_shuffle_aux_)
                    .push_arg(*d_node_degrees_)
                    .push_arg(*d_dropped_node_count_);
            });
        },
        [&] { return read_count(*d_dropped_node_count_, dropped_node_count_); },
        [&] {
            // Not checked against n: the module promises at most n.
            num_nodes_ = n - dropped_node_count_;
            // Nothing here can fail, but the update has to be a step of its own: after the count
            // is read back and before anything sized by the kept nodes. With n = 5000 and 12
            // dropped, `num_nodes_` becomes 4988 and the offsets below get 4989 entries, while the
            // per-node buffers above keep 5000.
            return Step(rt::Ok{});
        },
        [&] {
            // Works on `d_hyperedge_nodes_` in place, with the sizes and offsets as inputs. It
            // must come before the node-to-hyperedge lists and the metric, which are both taken
            // from the runs as this kernel leaves them.
            return launch(kernels_.finalize_shuffle, per_item_shape(), [&](LaunchArgs& args) {
                args.push_arg(std::as_const(*d_seed_))
                    .push_arg(num_hyperedges_)
                    .push_arg(std::as_const(*d_hyperedge_sizes_))
                    .push_arg(std::as_const(*d_hyperedge_offsets_))
                    .push_arg(*d_hyperedge_nodes_);
            });
        },
        [&] { return keep_zeros(total_connections_, d_node_hyperedges_); },
        [&] { return keep_zeros(std::uint64_t{num_nodes_} + 1, d_node_offsets_); },
        [&] {
            // The same helper takes any hyperedge-to-node list; here it gets the shuffled buffers
            // and works for the reduced `num_nodes_`.
            return launch_finalize_hyperedges(*d_hyperedge_nodes_, *d_node_degrees_,
                                              *d_node_hyperedges_, *d_node_offsets_);
        },
        [&] { return keep_zeros(1, d_connectivity_metric_); },
        [&] {
            // Scores the shuffled partition against the shuffled runs. Both use the new numbering,
            // so neither may be swapped for its raw counterpart.
            return launch(kernels_.calc_connectivity_metric, per_item_shape(),
                          [&](LaunchArgs& args) {
                              args.push_arg(num_hyperedges_)
                                  .push_arg(std::as_const(*d_hyperedge_offsets_))
                                  .push_arg(std::as_const(*d_hyperedge_nodes_))
                                  .push_arg(std::as_const(*d_shuffled_partition_))
                                  .push_arg(*d_connectivity_metric_);
                          });
        },
        [&] { return read_count(*d_connectivity_metric_, baseline_connectivity_metric_); });
}

} // namespace qev_challenges::hypergraph
