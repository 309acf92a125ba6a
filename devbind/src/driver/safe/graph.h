#pragma once
// Capturing the work queued on a stream into a graph, and launching the instantiated graph.
// While a stream captures, the work given to it is recorded instead of run; each launch of the
// graph then runs all of it once more.
#include "devbind/src/driver/safe/core/stream.h"

#include <optional>

namespace devbind::driver::safe {

// A captured graph and its instance, with a reference to the stream that was captured. Owned by
// one holder; a moved-from graph is empty and releases nothing.
class CudaGraph {
public:
    CudaGraph(CudaGraph&& other) noexcept;
    CudaGraph& operator=(CudaGraph&& other) noexcept;
    CudaGraph(const CudaGraph&) = delete;
    CudaGraph& operator=(const CudaGraph&) = delete;
    ~CudaGraph();

    // Runs the graph on the stream it was captured from.
    Result<void> launch() const;

    const CountedRef<CudaStream>& stream() const noexcept { return stream_; }
    sys::CUgraph driver_graph() const noexcept { return driver_graph_; }
    sys::CUgraphExec driver_graph_exec() const noexcept { return driver_graph_exec_; }

private:
    friend Result<std::optional<CudaGraph>> end_capture(const CudaStream& stream,
                                                        sys::CUgraphInstantiate_flags flags);

    CudaGraph(CountedRef<CudaStream> stream, sys::CUgraph driver_graph,
              sys::CUgraphExec driver_graph_exec) noexcept;
    // No bind: destroying a graph needs no current context. Failures go to the sticky error of
    // the stream's context.
    void release() noexcept;

    CountedRef<CudaStream> stream_;
    sys::CUgraph driver_graph_;
    sys::CUgraphExec driver_graph_exec_;
};

Result<void> begin_capture(const CudaStream& stream, sys::CUstreamCaptureMode mode);

// Ends the capture and instantiates what it recorded. A capture that gives no graph is a
// success without a CudaGraph; when the instantiation fails, the captured graph is destroyed.
Result<std::optional<CudaGraph>> end_capture(const CudaStream& stream,
                                             sys::CUgraphInstantiate_flags flags);

Result<sys::CUstreamCaptureStatus> capture_status(const CudaStream& stream);

} // namespace devbind::driver::safe
