#include "qev-challenges/src/hypergraph/evaluate_connectivity_metric.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/src/driver/safe/launch.h"
#include "qev-challenges/src/hypergraph/step.h"
#include "rt/checked.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qev_challenges::hypergraph {

namespace {

using devbind::driver::safe::CountedRef;
using devbind::driver::safe::CudaFunction;
using devbind::driver::safe::CudaModule;
using devbind::driver::safe::CudaSlice;
using devbind::driver::safe::CudaStream;
using devbind::driver::safe::LaunchArgs;

using Metric = rt::Result<std::uint32_t, ErrorChain>;

// Where taking the first word of a one-word read-back is reported, should it ever be empty.
constexpr rt::Location kFlagReadBack{"qev-challenges/src/hypergraph/mod", 416, 46};
constexpr rt::Location kMetricReadBack{"qev-challenges/src/hypergraph/mod", 461, 78};

constexpr std::uint32_t kBlockSize = 1024;

// One launch of `kernel` over the evaluation grid, its arguments pushed by `push`; the stream is
// synchronised before anything is read back. The launch's own arrays are gone by then.
template <class Push>
Step launch(const CudaStream& stream, const CudaFunction& kernel, std::uint32_t grid, Push&& push) {
    {
        LaunchArgs args(stream, kernel);
        push(args);
        if (auto launched = args.launch({grid, 1, 1, kBlockSize, 1, 1, 0}); launched.is_err()) {
            return rt::Err{driver_failure(*launched.err())};
        }
    }
    return as_step(stream.synchronize());
}

// The first word of `buffer`, read back. The host copy is gone by the time this returns.
Metric read_first_word(const CudaStream& stream, const CudaSlice<std::uint32_t>& buffer,
                       rt::Location where) {
    auto read_back = devbind::driver::safe::memcpy_dtov(stream, buffer);
    if (read_back.is_err()) {
        return rt::Err{driver_failure(*read_back.err())};
    }
    return rt::Ok{rt::checked_index(*read_back.ok(), 0, where)};
}

} // namespace

Metric evaluate_connectivity_metric(const Challenge& challenge, const Solution& solution,
                                    CountedRef<CudaModule> module_reference,
                                    CountedRef<CudaStream> stream_reference) {
    // Held here rather than as parameters, so that they are given back in this routine, last
    // and in this order: the stream, then the module.
    const CountedRef<CudaModule> module = std::move(module_reference);
    const CountedRef<CudaStream> stream = std::move(stream_reference);

    const std::span<const std::uint32_t> partition = solution.partition.span();
    if (partition.size() != std::uint64_t{challenge.num_nodes}) {
        return rt::Err{ErrorChain::message(
            "Invalid number of partitions. Expected: " + std::to_string(challenge.num_nodes) +
            ", Actual: " + std::to_string(partition.size()))};
    }

    const auto validate_partition = module->load_function("validate_partition");
    if (validate_partition.is_err()) {
        return rt::Err{driver_failure(*validate_partition.err())};
    }
    const auto calc_connectivity_metric = module->load_function("calc_connectivity_metric");
    if (calc_connectivity_metric.is_err()) {
        return rt::Err{driver_failure(*calc_connectivity_metric.err())};
    }
    const auto count_nodes_in_part = module->load_function("count_nodes_in_part");
    if (count_nodes_in_part.is_err()) {
        return rt::Err{driver_failure(*count_nodes_in_part.err())};
    }

    // Queued ahead of the launches that read it on the same stream: nothing waits for it here.
    const auto d_solution_partition = devbind::driver::safe::memcpy_stod(*stream, partition);
    if (d_solution_partition.is_err()) {
        return rt::Err{driver_failure(*d_solution_partition.err())};
    }
    const CudaSlice<std::uint32_t>& solution_partition = *d_solution_partition.ok();

    // One thread per hyperedge, for all three kernels.
    const std::uint32_t grid = (challenge.num_hyperedges + (kBlockSize - 1)) >> 10;

    auto d_validation_flag = devbind::driver::safe::alloc_zeros<std::uint32_t>(*stream, 1);
    if (d_validation_flag.is_err()) {
        return rt::Err{driver_failure(*d_validation_flag.err())};
    }
    // The two node kernels take the same arguments; only their output differs.
    const auto launch_node_kernel = [&](const CudaFunction& kernel,
                                        CudaSlice<std::uint32_t>& output) {
        return launch(*stream, kernel, grid, [&](LaunchArgs& args) {
            args.push_arg(challenge.num_nodes)
                .push_arg(challenge.num_parts)
                .push_arg(solution_partition)
                .push_arg(output);
        });
    };

    if (Step ran = launch_node_kernel(*validate_partition.ok(), *d_validation_flag.ok());
        ran.is_err()) {
        return rt::Err{std::move(*ran.err())};
    }
    Metric flag = read_first_word(*stream, *d_validation_flag.ok(), kFlagReadBack);
    if (flag.is_err()) {
        return std::move(flag);
    }
    if (*flag.ok() != 0) {
        return rt::Err{
            ErrorChain::message("Invalid partition. All nodes must be assigned to one of " +
                                std::to_string(challenge.num_parts) + " parts")};
    }

    auto d_nodes_in_part =
        devbind::driver::safe::alloc_zeros<std::uint32_t>(*stream, challenge.num_parts);
    if (d_nodes_in_part.is_err()) {
        return rt::Err{driver_failure(*d_nodes_in_part.err())};
    }
    if (Step ran = launch_node_kernel(*count_nodes_in_part.ok(), *d_nodes_in_part.ok());
        ran.is_err()) {
        return rt::Err{std::move(*ran.err())};
    }
    const auto counts = devbind::driver::safe::memcpy_dtov(*stream, *d_nodes_in_part.ok());
    if (counts.is_err()) {
        return rt::Err{driver_failure(*counts.err())};
    }
    for (const std::uint32_t count : *counts.ok()) {
        // Wraps for an empty part, so one comparison rejects both 0 and too many.
        if (count - 1 >= challenge.max_part_size) {
            return rt::Err{ErrorChain::message("Each part must have at least 1 and at most " +
                                               std::to_string(challenge.max_part_size) + " nodes")};
        }
    }

    auto d_connectivity_metric = devbind::driver::safe::alloc_zeros<std::uint32_t>(*stream, 1);
    if (d_connectivity_metric.is_err()) {
        return rt::Err{driver_failure(*d_connectivity_metric.err())};
    }
    if (Step ran = launch(*stream, *calc_connectivity_metric.ok(), grid,
                          [&](LaunchArgs& args) {
                              args.push_arg(challenge.num_hyperedges)
                                  .push_arg(challenge.d_hyperedge_offsets)
                                  .push_arg(challenge.d_hyperedge_nodes)
                                  .push_arg(solution_partition)
                                  .push_arg(*d_connectivity_metric.ok());
                          });
        ran.is_err()) {
        return rt::Err{std::move(*ran.err())};
    }
    return read_first_word(*stream, *d_connectivity_metric.ok(), kMetricReadBack);
}

} // namespace qev_challenges::hypergraph
