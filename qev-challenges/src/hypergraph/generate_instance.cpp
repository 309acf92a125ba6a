/*
 * Builds a Challenge on the GPU from a seed and a track. One Generation object lives for the
 * length of the call and holds the module, the stream and the buffers; its steps pass results on
 * through these members, so they must run in the order run() gives. The finished buffers are then
 * moved out, while a failed step yields its ErrorChain and no Challenge.
 */
#include "qev-challenges/src/hypergraph/generate_instance.h"

#include "qev-challenges/src/hypergraph/generation.h"
#include "qev-challenges/src/hypergraph/max_part_size.h"

namespace qev_challenges::hypergraph {

rt::Result<Challenge, qev::ErrorChain> generate_instance(const Seed& seed, const Track& track,
                                                         CountedRef<CudaModule> module,
                                                         CountedRef<CudaStream> stream) {
    Generation generation(seed, track, std::move(module), std::move(stream));
    return generation.run();
}

// Both counts come from the track's hyperedge count: 1000 hyperedges also mean 1000 nodes.
Generation::Generation(const Seed& seed, const Track& track, CountedRef<CudaModule> module,
                       CountedRef<CudaStream> stream)
    : seed_(seed), module_(std::move(module)), stream_(std::move(stream)),
      num_hyperedges_(track.num_hyperedges), num_nodes_(track.num_hyperedges) {}

rt::Result<Challenge, ErrorChain> Generation::run() {
    Step built =
        in_order([&] { return set_up(); }, [&] { return generate_weights_and_sizes(); },
                 [&] { return build_incidence_lists(); },
                 [&] { return build_baseline_partition(); }, [&] { return shuffle_and_score(); });
    if (built.is_err()) {
        return rt::Err{std::move(*built.err())};
    }
    // Reached only on success, as assemble() dereferences buffers that the steps fill.
    return rt::Ok{assemble()};
}

// Moves the buffers out of the members, so it can run only once per object.
Challenge Generation::assemble() {
    return Challenge{std::move(*d_hyperedge_sizes_),
                     std::move(*d_hyperedge_offsets_),
                     std::move(*d_hyperedge_nodes_),
                     std::move(*d_node_degrees_),
                     std::move(*d_node_offsets_),
                     std::move(*d_node_hyperedges_),
                     seed_,
                     num_hyperedges_,
                     num_nodes_,
                     num_parts_,
                     max_part_size(num_nodes_, num_parts_),
                     total_connections_,
                     baseline_connectivity_metric_};
}

// `value` is written only on success; a failed read-back leaves it as it was.
Step Generation::read_count(const CudaSlice<std::uint32_t>& count, std::uint32_t& value) const {
    auto host = devbind::driver::safe::memcpy_dtov(*stream_, count);
    if (host.is_err()) {
        return rt::Err{driver_failure(*host.err())};
    }
    value = rt::checked_index(*host.ok(), 0);
    return rt::Ok{};
}

} // namespace qev_challenges::hypergraph
