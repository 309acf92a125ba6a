/*
 * Turns a captured graph into an executable one, launches it on a stream and releases both kinds
 * of handle. Instantiating does not use up `graph`, so the graph and the executable each need
 * their own destroy call.
 */
#include "devbind/src/driver/result/graph.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result::graph {

using sys::loaded::culib;

Result<sys::CUgraphExec> instantiate(sys::CUgraph graph, sys::CUgraphInstantiate_flags flags) {
    sys::CUgraphExec executable = nullptr;
    // The driver takes the flags as a plain integer, hence the cast.
    const sys::CUresult code = culib().cuGraphInstantiateWithFlags(
        &executable, graph, static_cast<unsigned long long>(flags));
    return to_result(code, executable);
}

Result<void> exec_destroy(sys::CUgraphExec executable) {
    return to_result(culib().cuGraphExecDestroy(executable));
}

Result<void> destroy(sys::CUgraph graph) {
    return to_result(culib().cuGraphDestroy(graph));
}

Result<void> launch(sys::CUgraphExec executable, sys::CUstream stream) {
    return to_result(culib().cuGraphLaunch(executable, stream));
}

} // namespace devbind::driver::result::graph
