#pragma once
// Phase 2: node preferences on the GPU, the priority order on the host, and the first complete
// partition from one GPU thread; then the empty lists the refinement rounds start from.
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"
#include "qev-algorithms/src/hypergraph/tarnvel/kernels.h"
#include "qev-algorithms/src/hypergraph/tarnvel/solver_state.h"

namespace tarnvel {

SolverResult<> assign_initial_partition(const devbind::driver::safe::CudaStream& stream,
                                        const Kernels& kernels, const Challenge& challenge,
                                        const Setup& setup, DeviceBuffers& buffers,
                                        AssignmentState& assignment, RefinementState& refinement);

} // namespace tarnvel
