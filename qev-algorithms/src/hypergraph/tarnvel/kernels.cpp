/*
 * Fills the Kernels record by walking a table of names and destination slots, stopping at the
 * first failed lookup. The phases dereference these slots without a check, so they may run only
 * after this returns Ok.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/kernels.h"

#include <string_view>
#include <utility>

namespace tarnvel {

namespace safe = devbind::driver::safe;

SolverResult<> load_kernels(const safe::CudaModule& module, Kernels& kernels) {
    // The entries follow the member order of Kernels, which keeps destruction the reverse of
    // lookup.
    const std::pair<std::string_view, std::optional<safe::CudaFunction>*> lookups[] = {
        {"hyperedge_clustering", &kernels.hyperedge_clustering},
        {"compute_node_preferences", &kernels.compute_node_preferences},
        {"execute_node_assignments", &kernels.execute_node_assignments},
        {"compute_refinement_moves", &kernels.compute_refinement_moves},
        {"execute_refinement_moves", &kernels.execute_refinement_moves},
        {"balance_final", &kernels.balance_final},
    };
    for (const auto& [name, slot] : lookups) {
        auto found = module.load_function(name);
        if (found.is_err())
            return driver_failure(*found.err());
        slot->emplace(std::move(*found.ok()));
    }
    return rt::Ok{};
}

} // namespace tarnvel
