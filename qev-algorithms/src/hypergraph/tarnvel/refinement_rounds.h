#pragma once
// Phase 3: up to 100 rounds in which the GPU proposes moves, the host orders them by priority
// and one GPU thread applies them; the rounds stop as soon as one proposes, flags or applies
// nothing.
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"
#include "qev-algorithms/src/hypergraph/tarnvel/kernels.h"
#include "qev-algorithms/src/hypergraph/tarnvel/solver_state.h"

namespace tarnvel {

inline constexpr std::int32_t max_refinement_rounds = 100;

SolverResult<> run_refinement_rounds(const devbind::driver::safe::CudaStream& stream,
                                     const Kernels& kernels, const Challenge& challenge,
                                     const Setup& setup, DeviceBuffers& buffers,
                                     RefinementState& refinement);

} // namespace tarnvel
