// The generated hypergraph's two incidence structures, in the generated node numbering: the
// hyperedge offsets and connection count from the sizes, the hyperedge-to-node list with the
// node degrees, then the node-to-hyperedge list with the node offsets.
#include "qev-challenges/src/hypergraph/generation.h"

#include <utility>

namespace qev_challenges::hypergraph {

// The order matters because each step uses what earlier ones stored. The first kernel leaves the
// connection count on the device, read_count brings it into total_connections_, and only then can
// the two lists with one entry per connection be sized. With hyperedges of 2, 3 and 2 nodes, both
// get 7 entries. The node offsets get one entry more than there are nodes, added in 64 bits so
// that the sum cannot wrap.
Step Generation::build_incidence_lists() {
    return in_order(
        [&] {
            // A grid of one block with one thread, so a single thread works through the sizes.
            return launch(kernels_.finalize_hyperedge_sizes, {1, 1, 1, 1, 1, 1, 0},
                          [&](LaunchArgs& args) {
                              args.push_arg(num_hyperedges_)
                                  .push_arg(std::as_const(*d_hyperedge_sizes_))
                                  .push_arg(*d_hyperedge_offsets_)
                                  .push_arg(*d_total_connections_);
                          });
        },
        [&] { return read_count(*d_total_connections_, total_connections_); },
        [&] {
            return keep(devbind::driver::safe::memcpy_stod(*stream_, hyperedge_params_),
                        d_hyperedge_params_);
        },
        [&] { return keep_zeros(total_connections_, d_raw_hyperedge_nodes_); },
        [&] { return keep_zeros(num_nodes_, d_raw_node_degrees_); },
        [&] { return keep_zeros(total_connections_, d_raw_node_hyperedges_); },
        [&] { return keep_zeros(std::uint64_t{num_nodes_} + 1, d_raw_node_offsets_); },
        [&] {
            // Arguments under std::as_const are inputs; the last two buffers are outputs, zeroed
            // when allocated above. The degrees are read again by the next step and by the
            // baseline partition.
            return launch(kernels_.generate_hyperedges, per_item_shape(), [&](LaunchArgs& args) {
                args.push_arg(std::as_const(*d_seed_))
                    .push_arg(num_nodes_)
                    .push_arg(num_hyperedges_)
                    .push_arg(total_connections_)
                    .push_arg(std::as_const(*d_hyperedge_sizes_))
                    .push_arg(std::as_const(*d_hyperedge_offsets_))
                    .push_arg(std::as_const(*d_node_weights_))
                    .push_arg(std::as_const(*d_hyperedge_params_))
                    .push_arg(*d_raw_hyperedge_nodes_)
                    .push_arg(*d_raw_node_degrees_);
            });
        },
        [&] {
            return launch_finalize_hyperedges(*d_raw_hyperedge_nodes_, *d_raw_node_degrees_,
                                              *d_raw_node_hyperedges_, *d_raw_node_offsets_);
        });
}

// Turns a hyperedge-to-node list and its node degrees into the node-to-hyperedge list and node
// offsets. The hyperedge sizes and offsets come from members, so `hyperedge_nodes` must be laid
// out by those same offsets.
Step Generation::launch_finalize_hyperedges(const CudaSlice<std::int32_t>& hyperedge_nodes,
                                            const CudaSlice<std::int32_t>& node_degrees,
                                            CudaSlice<std::int32_t>& node_hyperedges,
                                            CudaSlice<std::int32_t>& node_offsets) {
    return launch(kernels_.finalize_hyperedges, per_item_shape(), [&](LaunchArgs& args) {
        // Arguments reach the kernel by position, so this order must match its parameter list.
        args.push_arg(num_nodes_)
            .push_arg(num_hyperedges_)
            .push_arg(std::as_const(*d_hyperedge_sizes_))
            .push_arg(std::as_const(*d_hyperedge_offsets_))
            .push_arg(hyperedge_nodes)
            .push_arg(node_degrees)
            .push_arg(node_hyperedges)
            .push_arg(node_offsets);
    });
}

} // namespace qev_challenges::hypergraph
