#pragma once
// A host for tests that call entry_point themselves, from one thread or several: one context,
// the development module, generated instances with a stream each plus one stream they may
// share, and the plug-in opened with a budget that solving never exhausts.
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "platform/host/plugin.h"
#include "qev-challenges/src/hypergraph/challenge.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qev::host::testing {

class HostedInstances {
public:
    // `count` instances of `num_hyperedges` hyperedges, from seeds 1, 2, ...; an unrecoverable
    // failure when any step fails.
    HostedInstances(std::size_t count, std::uint32_t num_hyperedges);

    const Plugin& plugin() const { return *plugin_; }
    std::size_t size() const { return instances_.size(); }
    const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream>&
    own_stream(std::size_t instance) const {
        return instances_[instance].stream;
    }
    const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream>&
    shared_stream() const {
        return shared_stream_;
    }

    // Calls entry_point for one instance on `stream`; the partition it saved when it solved
    // the instance, nothing otherwise.
    std::optional<std::vector<std::uint32_t>>
    solve(std::size_t instance,
          const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream>& stream) const;

    // Calls solve for every instance at once, each on a thread of its own, and gives what each
    // call gave.
    std::vector<std::optional<std::vector<std::uint32_t>>> solve_all_at_once(bool shared) const;

private:
    struct Instance {
        devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream> stream;
        qev_challenges::hypergraph::Challenge challenge;
    };

    devbind::driver::safe::CountedRef<devbind::driver::safe::CudaContext> context_;
    devbind::driver::safe::CountedRef<devbind::driver::safe::CudaModule> module_;
    devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream> shared_stream_;
    std::vector<Instance> instances_;
    int max_threads_per_block_ = 0;
    std::unique_ptr<Plugin> plugin_;
};

} // namespace qev::host::testing
