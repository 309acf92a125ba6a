#pragma once
// The work of one generate_instance call. Everything it takes is a member, declared in the
// order in which generation takes it, so that every exit (a returned failure, an unrecoverable
// failure passing through, or success after the Challenge's six buffers have been moved out)
// releases what is left newest first: device buffers, the kernel handles last looked up first,
// the parameter block, then the stream and last the module reference.
#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/src/driver/safe/launch.h"
#include "qev-challenges/src/hypergraph/challenge.h"
#include "qev-challenges/src/hypergraph/step.h"
#include "qev-challenges/src/hypergraph/track.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qev_challenges::hypergraph {

using devbind::driver::safe::CountedRef;
using devbind::driver::safe::CudaFunction;
using devbind::driver::safe::CudaModule;
using devbind::driver::safe::CudaStream;
using devbind::driver::safe::LaunchArgs;
using devbind::driver::safe::LaunchShape;

// In the order in which they are looked up.
struct GenerationKernels {
    std::optional<CudaFunction> generate_hyperedge_sizes;
    std::optional<CudaFunction> finalize_hyperedge_sizes;
    std::optional<CudaFunction> generate_node_weights;
    std::optional<CudaFunction> generate_hyperedges;
    std::optional<CudaFunction> finalize_hyperedges;
    std::optional<CudaFunction> initialize_partitioning;
    std::optional<CudaFunction> greedy_bipartition;
    std::optional<CudaFunction> finalize_bipartition;
    std::optional<CudaFunction> shuffle_nodes;
    std::optional<CudaFunction> finalize_shuffle;
    std::optional<CudaFunction> calc_connectivity_metric;
};

template <class T>
using Buffer = std::optional<CudaSlice<T>>;

class Generation {
public:
    Generation(const Seed& seed, const Track& track, CountedRef<CudaModule> module,
               CountedRef<CudaStream> stream);

    // The whole instance; what is left is released when the Generation ends.
    rt::Result<Challenge, ErrorChain> run();

private:
    // The phases, in order.
    Step set_up();
    Step generate_weights_and_sizes();
    Step build_incidence_lists();
    Step build_baseline_partition();
    Step shuffle_and_score();
    Challenge assemble();

    Step look_up_kernels();
    Step partition_level(std::uint32_t level);
    // The node-to-hyperedge lists of a hyperedge-to-node list, for the current node count.
    Step launch_finalize_hyperedges(const CudaSlice<std::int32_t>& hyperedge_nodes,
                                    const CudaSlice<std::int32_t>& node_degrees,
                                    CudaSlice<std::int32_t>& node_hyperedges,
                                    CudaSlice<std::int32_t>& node_offsets);

    // A buffer made by `made`, kept in `slot`.
    template <class T>
    static Step keep(devbind::driver::safe::Result<CudaSlice<T>> made, Buffer<T>& slot) {
        if (made.is_err()) {
            return rt::Err{driver_failure(*made.err())};
        }
        slot.emplace(std::move(*made.ok()));
        return rt::Ok{};
    }

    template <class T>
    Step keep_zeros(std::uint64_t n, Buffer<T>& slot) {
        return keep(devbind::driver::safe::alloc_zeros<T>(*stream_, n), slot);
    }

    // Launches `kernel` with the arguments `push_args` pushes, gives the argument builder back,
    // then waits for the stream.
    template <class PushArgs>
    Step launch(const std::optional<CudaFunction>& kernel, const LaunchShape& shape,
                PushArgs&& push_args) {
        {
            LaunchArgs args(*stream_, *kernel);
            push_args(args);
            if (auto launched = args.launch(shape); launched.is_err()) {
                return rt::Err{driver_failure(*launched.err())};
            }
        }
        return as_step(stream_->synchronize());
    }

    // One thread per hyperedge (and so per generated node), in blocks of 1024.
    LaunchShape per_item_shape() const { return {per_item_grid_, 1, 1, 1024, 1, 1, 0}; }

    // The first element of a one-element result buffer, read back into `value`.
    Step read_count(const CudaSlice<std::uint32_t>& count, std::uint32_t& value) const;

    const Seed& seed_;
    CountedRef<CudaModule> module_;
    CountedRef<CudaStream> stream_;

    // Host values whose addresses are kernel arguments.
    std::uint32_t num_hyperedges_;
    std::uint32_t num_nodes_;
    std::uint32_t num_parts_ = 64;
    std::uint32_t per_item_grid_ = 0;
    std::uint32_t total_connections_ = 0;
    std::uint32_t bipartition_level_ = 0;
    std::uint32_t dropped_node_count_ = 0;
    std::uint32_t baseline_connectivity_metric_ = 0;

    std::vector<float> hyperedge_params_;
    GenerationKernels kernels_;

    Buffer<std::uint8_t> d_seed_;
    Buffer<std::int32_t> d_hyperedge_sizes_;
    Buffer<std::int32_t> d_hyperedge_offsets_;
    Buffer<float> d_node_weights_;
    Buffer<std::uint32_t> d_total_connections_;

    Buffer<float> d_hyperedge_params_;
    Buffer<std::int32_t> d_raw_hyperedge_nodes_;
    Buffer<std::int32_t> d_raw_node_degrees_;
    Buffer<std::int32_t> d_raw_node_hyperedges_;
    Buffer<std::int32_t> d_raw_node_offsets_;

    Buffer<std::int32_t> d_baseline_partition_;
    Buffer<std::int32_t> d_partition_aux_;

    Buffer<float> d_shuffled_node_weights_;
    Buffer<std::int32_t> d_shuffled_partition_;
    Buffer<std::int32_t> d_hyperedge_nodes_;
    Buffer<std::uint32_t> d_shuffle_aux_;
    Buffer<std::int32_t> d_node_degrees_;
    Buffer<std::uint32_t> d_dropped_node_count_;
    Buffer<std::int32_t> d_node_hyperedges_;
    Buffer<std::int32_t> d_node_offsets_;
    Buffer<std::uint32_t> d_connectivity_metric_;
};

} // namespace qev_challenges::hypergraph
