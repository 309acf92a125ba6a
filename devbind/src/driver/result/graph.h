#pragma once
// Graphs made by stream capture: instantiation, launch and release.
#include "devbind/src/driver/result/conversion.h"

namespace devbind::driver::result::graph {

Result<sys::CUgraphExec> instantiate(sys::CUgraph graph, sys::CUgraphInstantiate_flags flags);
Result<void> exec_destroy(sys::CUgraphExec executable);
Result<void> destroy(sys::CUgraph graph);
Result<void> launch(sys::CUgraphExec executable, sys::CUstream stream);

} // namespace devbind::driver::result::graph
