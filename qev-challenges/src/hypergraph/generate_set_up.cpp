// Set-up of generation and its first two kernels: the parameter block from the seeded host
// generator, the kernel lookups, the seed upload and the first buffers, then the node weights
// and the hyperedge sizes.
#include "qev-challenges/src/hypergraph/chacha12_stream.h"
#include "qev-challenges/src/hypergraph/generation.h"
#include "qev-challenges/src/hypergraph/hyperedge_params.h"

#include <algorithm>
#include <bit>
#include <span>

namespace qev_challenges::hypergraph {

namespace {

// The largest hyperedge that generation asks for, when there are enough nodes.
constexpr std::uint32_t kMaxHyperedgeSize = 1954;

} // namespace

Step Generation::set_up() {
    ChaCha12Stream generator(seed_);
    hyperedge_params_ = draw_hyperedge_params([&] { return generator.next_u32(); });
    return in_order(
        [&] { return look_up_kernels(); },
        [&] {
            return keep(
                devbind::driver::safe::memcpy_stod(*stream_, std::span<const std::uint8_t>(seed_)),
                d_seed_);
        },
        [&] { return keep_zeros(num_hyperedges_, d_hyperedge_sizes_); },
        // The closing offset's count is made in 32 bits, like the hyperedge count.
        [&] { return keep_zeros(std::uint32_t{num_hyperedges_ + 1}, d_hyperedge_offsets_); },
        [&] { return keep_zeros(num_nodes_, d_node_weights_); },
        [&] { return keep_zeros(1, d_total_connections_); });
}

Step Generation::look_up_kernels() {
    struct Lookup {
        std::string_view name;
        std::optional<CudaFunction>& slot;
    };
    GenerationKernels& k = kernels_;
    for (const Lookup& lookup : {
             Lookup{"generate_hyperedge_sizes", k.generate_hyperedge_sizes},
             Lookup{"finalize_hyperedge_sizes", k.finalize_hyperedge_sizes},
             Lookup{"generate_node_weights", k.generate_node_weights},
             Lookup{"generate_hyperedges", k.generate_hyperedges},
             Lookup{"finalize_hyperedges", k.finalize_hyperedges},
             Lookup{"initialize_partitioning", k.initialize_partitioning},
             Lookup{"greedy_bipartition", k.greedy_bipartition},
             Lookup{"finalize_bipartition", k.finalize_bipartition},
             Lookup{"shuffle_nodes", k.shuffle_nodes},
             Lookup{"finalize_shuffle", k.finalize_shuffle},
             Lookup{"calc_connectivity_metric", k.calc_connectivity_metric},
         }) {
        auto function = module_->load_function(lookup.name);
        if (function.is_err()) {
            return rt::Err{driver_failure(*function.err())};
        }
        lookup.slot.emplace(std::move(*function.ok()));
    }
    return rt::Ok{};
}

Step Generation::generate_weights_and_sizes() {
    // (n + 1023) / 1024 in 32 bits, computed once: every per-item launch uses it.
    per_item_grid_ = (num_hyperedges_ + 1023) >> 10;

    // Node weights from a power law over [1, 4966]; the exponent is one unit in the last place
    // more negative than -1.2864, and the sizes' likewise than -1.5608.
    float weight_min = 1.0f;
    float weight_max = 4966.0f;
    float weight_exponent = std::bit_cast<float>(0xBFA4A8C2u);
    std::uint32_t size_min = 2;
    std::uint32_t size_max = std::min(num_nodes_, kMaxHyperedgeSize);
    float size_exponent = std::bit_cast<float>(0xBFC7C84Cu);
    return in_order(
        [&] {
            return launch(kernels_.generate_node_weights, per_item_shape(), [&](LaunchArgs& args) {
                args.push_arg(std::as_const(*d_seed_))
                    .push_arg(num_nodes_)
                    .push_arg(weight_min)
                    .push_arg(weight_max)
                    .push_arg(weight_exponent)
                    .push_arg(*d_node_weights_);
            });
        },
        [&] {
            return launch(kernels_.generate_hyperedge_sizes, per_item_shape(),
                          [&](LaunchArgs& args) {
                              args.push_arg(std::as_const(*d_seed_))
                                  .push_arg(num_hyperedges_)
                                  .push_arg(size_min)
                                  .push_arg(size_max)
                                  .push_arg(size_exponent)
                                  .push_arg(*d_hyperedge_sizes_);
                          });
        });
}

} // namespace qev_challenges::hypergraph
