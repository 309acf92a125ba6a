#pragma once
// Phase 4: the final balancing on one GPU thread, the read-back of the partition, and its one
// save as a Solution.
#include "devbind/src/driver/safe/core/stream.h"
#include "host-interface/host_interface.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"
#include "qev-algorithms/src/hypergraph/tarnvel/kernels.h"
#include "qev-algorithms/src/hypergraph/tarnvel/solver_state.h"

namespace tarnvel {

// The host's save-solution callable, lent for the call.
struct SaveSolution {
    void* context;
    const QevSaveSolutionTable* table;
};

SolverResult<> balance_and_save(const devbind::driver::safe::CudaStream& stream,
                                const Kernels& kernels, const Challenge& challenge,
                                DeviceBuffers& buffers, const SaveSolution& save_solution);

} // namespace tarnvel
