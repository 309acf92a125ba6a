// The tarnvel solver: setup and hyperedge clustering, the initial assignment, the refinement
// rounds, the final balancing and the one save. Everything the call takes is held here in the
// order it is taken, so that success, every failure return and an unwinding failure release it
// newest first.
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-algorithms/src/hypergraph/tarnvel/block_size.h"
#include "qev-algorithms/src/hypergraph/tarnvel/cluster_size.h"
#include "qev-algorithms/src/hypergraph/tarnvel/failure_location.h"
#include "qev-algorithms/src/hypergraph/tarnvel/final_balance.h"
#include "qev-algorithms/src/hypergraph/tarnvel/initial_assignment.h"
#include "qev-algorithms/src/hypergraph/tarnvel/kernels.h"
#include "qev-algorithms/src/hypergraph/tarnvel/refinement_rounds.h"
#include "qev-algorithms/src/hypergraph/tarnvel/setup.h"
#include "qev-algorithms/src/hypergraph/tarnvel/solver_state.h"
#include "qev-binary/src/solver.h"
#include "rt/checked.h"

namespace tarnvel {

namespace safe = devbind::driver::safe;

rt::Result<void, qev::ErrorChain>
solve_challenge(const QevChallenge* host_challenge, void* save_solution_context,
                const QevSaveSolutionTable* save_solution_table, const qev::JsonMap*,
                QevCudaModuleBlock* module_block, QevCudaStreamBlock* stream_block,
                const QevDeviceProp* prop) {
    // The host's blocks are the binding's counted blocks, byte for byte.
    const auto module = safe::CountedRef<safe::CudaModule>::from_raw(
        reinterpret_cast<safe::CountedBlock<safe::CudaModule>*>(module_block));
    const auto stream = safe::CountedRef<safe::CudaStream>::from_raw(
        reinterpret_cast<safe::CountedBlock<safe::CudaStream>*>(stream_block));

    Setup setup;
    setup.block_size = block_size_for(prop->maxThreadsPerBlock);
    Kernels kernels;
    if (auto loaded = load_kernels(*module, kernels); loaded.is_err())
        return loaded;
    if (setup.block_size == 0)
        rt::panic_divide_by_zero(solver_location(28, 20));
    // Read only from here on.
    const Challenge& challenge = qev_challenges::hypergraph::from_host(*host_challenge);
    setup.cluster_size = cluster_size_for(challenge.num_hyperedges);

    DeviceBuffers buffers;
    AssignmentState assignment;
    RefinementState refinement;
    SolverResult<> done = allocate_buffers(*stream, challenge, setup, buffers);
    if (done.is_ok())
        done = cluster_hyperedges(*stream, kernels, challenge, setup, buffers);
    if (done.is_ok())
        done = assign_initial_partition(*stream, kernels, challenge, setup, buffers, assignment,
                                        refinement);
    if (done.is_ok())
        done = run_refinement_rounds(*stream, kernels, challenge, setup, buffers, refinement);
    if (done.is_ok())
        done = balance_and_save(*stream, kernels, challenge, buffers,
                                {save_solution_context, save_solution_table});
    return done;
}

} // namespace tarnvel
