#pragma once
// The host's main job: make a context, a stream and the module with the host's own copy of the
// binding, generate an instance, hand it to the plug-in's entry_point, evaluate the Solution it
// saves, and report the sizes, the metrics, the plug-in's counters and the times.
#include "qev-challenges/src/hypergraph/challenge.h"

#include <cstdint>
#include <string>

namespace qev::host {

struct SolveJobOptions {
    std::string plugin_path;
    std::string module_path; // the GPU module the driver loads
    std::uint32_t num_hyperedges;
    qev_challenges::hypergraph::Seed seed;
    std::int64_t fuel_budget; // the plug-in's, set before the call
    std::string export_dir{}; // where the instance and both partitions go; empty: nowhere
};

// Writes the report to standard output; returns 0 when the plug-in solved the instance and the
// evaluation accepted its partition, 2 when the hyperedge count is refused (before anything is
// generated, with the reason on standard error), 1 otherwise. An unrecoverable failure of the
// host's own steps is reported like any failure of the step under way.
int run_solve_job(const SolveJobOptions& options);

} // namespace qev::host
