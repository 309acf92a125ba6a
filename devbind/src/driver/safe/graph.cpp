/*
 * Wraps stream capture: begin_capture and end_capture bracket the recorded work on one stream, and
 * end_capture hands back a CudaGraph that can be launched repeatedly. The graph shares ownership
 * of its stream, which gives it both the place to launch and the context that receives errors from
 * its release. The calls that return a Result bind the stream's context to the calling thread
 * first and give up if that fails.
 */
#include "devbind/src/driver/safe/graph.h"

#include "devbind/src/driver/result/graph.h"
#include "devbind/src/driver/result/stream.h"

#include <utility>

namespace devbind::driver::safe {

CudaGraph::CudaGraph(CountedRef<CudaStream> stream, sys::CUgraph driver_graph,
                     sys::CUgraphExec driver_graph_exec) noexcept
    : stream_(std::move(stream)), driver_graph_(driver_graph),
      driver_graph_exec_(driver_graph_exec) {}

CudaGraph::CudaGraph(CudaGraph&& other) noexcept
    : stream_(std::move(other.stream_)), driver_graph_(std::exchange(other.driver_graph_, nullptr)),
      driver_graph_exec_(std::exchange(other.driver_graph_exec_, nullptr)) {}

// The graph held before ends up in `taken` and is destroyed on return.
CudaGraph& CudaGraph::operator=(CudaGraph&& other) noexcept {
    CudaGraph taken(std::move(other));
    std::swap(stream_, taken.stream_);
    std::swap(driver_graph_, taken.driver_graph_);
    std::swap(driver_graph_exec_, taken.driver_graph_exec_);
    return *this;
}

CudaGraph::~CudaGraph() {
    release();
}

// An empty stream_ means nothing is owned. Each handle is exchanged for null before its destroy
// call, so it is never destroyed twice, and a failure on the instance does not keep the graph from
// being destroyed.
void CudaGraph::release() noexcept {
    if (!stream_) {
        return;
    }
    const CudaContext& context = *stream_->context();
    // The instance before the graph it was made from.
    if (sys::CUgraphExec exec = std::exchange(driver_graph_exec_, nullptr); exec != nullptr) {
        if (auto destroyed = result::graph::exec_destroy(exec); destroyed.is_err()) {
            context.record_error(*destroyed.err());
        }
    }
    if (sys::CUgraph graph = std::exchange(driver_graph_, nullptr); graph != nullptr) {
        if (auto destroyed = result::graph::destroy(graph); destroyed.is_err()) {
            context.record_error(*destroyed.err());
        }
    }
    // Dropped last, because `context` above is reached through this reference.
    stream_.reset();
}

// Needs a graph that has not been moved from, as stream_ is dereferenced unchecked.
Result<void> CudaGraph::launch() const {
    if (auto bound = stream_->context()->bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::graph::launch(driver_graph_exec_, stream_->driver_stream());
}

Result<void> begin_capture(const CudaStream& stream, sys::CUstreamCaptureMode mode) {
    if (auto bound = stream.context()->bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::stream::begin_capture(stream.driver_stream(), mode);
}

Result<std::optional<CudaGraph>> end_capture(const CudaStream& stream,
                                             sys::CUgraphInstantiate_flags flags) {
    // A failed bind returns before the driver is asked to end the capture.
    if (auto bound = stream.context()->bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    auto captured = result::stream::end_capture(stream.driver_stream());
    if (captured.is_err()) {
        return rt::Err{*captured.err()};
    }
    const sys::CUgraph graph = *captured.ok();
    // Checked before instantiating: a null graph leaves nothing to instantiate or destroy.
    if (graph == nullptr) {
        return rt::Ok{std::optional<CudaGraph>()};
    }
    auto instance = result::graph::instantiate(graph, flags);
    if (instance.is_err()) {
        // The instantiation's error is the one returned; a failed destroy is kept for later.
        if (auto destroyed = result::graph::destroy(graph); destroyed.is_err()) {
            stream.context()->record_error(*destroyed.err());
        }
        return rt::Err{*instance.err()};
    }
    // From here the CudaGraph owns both handles, and its release() destroys them.
    return rt::Ok{std::optional<CudaGraph>(
        CudaGraph(CountedRef<CudaStream>::share(stream), graph, *instance.ok()))};
}

Result<sys::CUstreamCaptureStatus> capture_status(const CudaStream& stream) {
    if (auto bound = stream.context()->bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    return result::stream::is_capturing(stream.driver_stream());
}

} // namespace devbind::driver::safe
