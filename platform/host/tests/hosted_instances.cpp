/*
 * Builds a small GPU host out of one context, one module and a list of generated instances, then
 * lets tests run the plug-in on them. The constructor does the setup in order, since streams,
 * module and instances all come from the context. A solve passes one instance and a chosen stream
 * to the plug-in and turns the outcome into an optional partition. The threaded variant runs that
 * same path once per instance, with the plug-in, module and context shared by all threads.
 */
#include "platform/host/tests/hosted_instances.h"

#include "metering/counters.h"
#include "platform/host/plugin_call.h"
#include "platform/host/solution_receiver.h"
#include "qev-challenges/src/hypergraph/generate_instance.h"

#include <limits>
#include <stdexcept>
#include <thread>

namespace qev::host::testing {

namespace safe = devbind::driver::safe;
namespace hypergraph = qev_challenges::hypergraph;

HostedInstances::HostedInstances(std::size_t count, std::uint32_t num_hyperedges) {
    // The host's own copy of generation works for the host.
    __fuel_remaining = std::numeric_limits<std::int64_t>::max();
    context_ = safe::CudaContext::new_(0).unwrap();
    module_ = context_->load_module(safe::Ptx::from_file(QEV_MODULE_FILE)).unwrap();
    shared_stream_ = context_->new_stream().unwrap();
    max_threads_per_block_ =
        context_->attribute(devbind::driver::sys::CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK)
            .unwrap();
    for (std::size_t i = 0; i < count; ++i) {
        auto stream = context_->new_stream().unwrap();
        hypergraph::Seed seed{};
        // Only the first seed byte varies, so seeds are distinct for up to 255 instances; at i =
        // 256 the byte is 1 again and repeats the first seed.
        seed[0] = static_cast<std::uint8_t>(i + 1);
        auto challenge =
            hypergraph::generate_instance(seed, {num_hyperedges}, module_.clone(), stream.clone())
                .unwrap();
        instances_.push_back({std::move(stream), std::move(challenge)});
    }
    std::string error;
    plugin_ = Plugin::open(QEV_PLUGIN_PATH, error);
    if (!plugin_)
        throw std::runtime_error(error);
    // The plug-in's counter is set apart from the host's own, which was raised above for
    // generation.
    plugin_->counter("__fuel_remaining") = std::uint64_t{1} << 60;
}

std::optional<std::vector<std::uint32_t>>
HostedInstances::solve(std::size_t instance,
                       const safe::CountedRef<safe::CudaStream>& stream) const {
    SolutionReceiver receiver;
    QevErrorChain* error = call_entry_point(*plugin_, instances_[instance].challenge, receiver,
                                            module_, stream, max_threads_per_block_);
    if (error != nullptr) {
        // The error chain is released through its own table, so the side that made it also frees
        // it.
        error->table->release(error);
        return std::nullopt;
    }
    if (!receiver.solution())
        return std::nullopt;
    // The span views storage held by the local receiver, so the partition is copied out before
    // returning.
    const auto partition = receiver.solution()->partition.span();
    return std::vector<std::uint32_t>(partition.begin(), partition.end());
}

std::vector<std::optional<std::vector<std::uint32_t>>>
HostedInstances::solve_all_at_once(bool shared) const {
    // Sized up front so that each thread writes its own element and nothing reallocates under a
    // running thread.
    std::vector<std::optional<std::vector<std::uint32_t>>> partitions(size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < size(); ++i)
        threads.emplace_back(
            [&, i] { partitions[i] = solve(i, shared ? shared_stream_ : own_stream(i)); });
    // The threads refer to locals of this call, so all are joined before the results are returned.
    for (std::thread& thread : threads)
        thread.join();
    return partitions;
}

} // namespace qev::host::testing
