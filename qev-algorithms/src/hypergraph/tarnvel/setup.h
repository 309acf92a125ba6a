#pragma once
// The solver's setup after the kernel lookups: the cluster size, the fourteen work buffers, and
// phase 1, the hyperedge clustering.
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"
#include "qev-algorithms/src/hypergraph/tarnvel/kernels.h"
#include "qev-algorithms/src/hypergraph/tarnvel/solver_state.h"

namespace tarnvel {

// Allocates the buffers in order; the first failure ends it, those made so far staying in
// `buffers`.
SolverResult<> allocate_buffers(const devbind::driver::safe::CudaStream& stream,
                                const Challenge& challenge, Setup& setup, DeviceBuffers& buffers);

// One thread per hyperedge labels the hyperedges' clusters.
SolverResult<> cluster_hyperedges(const devbind::driver::safe::CudaStream& stream,
                                  const Kernels& kernels, const Challenge& challenge,
                                  const Setup& setup, DeviceBuffers& buffers);

} // namespace tarnvel
