#pragma once
// The solver's six kernels, looked up by name in the host's module and kept for the call.
// Released in the reverse of the lookup order.
#include "devbind/src/driver/safe/core/function.h"
#include "devbind/src/driver/safe/core/module.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"

#include <optional>

namespace tarnvel {

struct Kernels {
    std::optional<devbind::driver::safe::CudaFunction> hyperedge_clustering;
    std::optional<devbind::driver::safe::CudaFunction> compute_node_preferences;
    std::optional<devbind::driver::safe::CudaFunction> execute_node_assignments;
    std::optional<devbind::driver::safe::CudaFunction> compute_refinement_moves;
    std::optional<devbind::driver::safe::CudaFunction> execute_refinement_moves;
    std::optional<devbind::driver::safe::CudaFunction> balance_final;
};

// Looks the kernels up in order; the first failed lookup ends it, the handles found so far
// staying in `kernels`.
SolverResult<> load_kernels(const devbind::driver::safe::CudaModule& module, Kernels& kernels);

} // namespace tarnvel
