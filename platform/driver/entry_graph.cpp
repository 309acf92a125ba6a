// Stream capture and the graphs it makes: instantiation, launch and destruction.
#include "platform/driver/destroy_handle.h"
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"
#include "platform/driver/raw_value.h"

#include <memory>
#include <vector>

using standin::Call;
using standin::entry;

namespace {

// A stream that can begin (or end) a capture: a non-default stream of an active context that
// is not (or is) capturing. The legacy and per-thread default streams cannot capture.
CUresult capture_stream(Call& call, CUstream handle, bool capturing, standin::Stream** stream) {
    if (const CUresult r = call.state.resolve_any_stream(handle, stream))
        return r;
    // Tested before the capturing state, so a default stream gets this error from both the begin
    // and the end call.
    if ((*stream)->is_default) {
        call.detail = "a default stream cannot capture";
        return CUDA_ERROR_STREAM_CAPTURE_UNSUPPORTED;
    }
    // The parameter is the state the caller needs, not the one found, so the message describes its
    // opposite. cuStreamBeginCapture_v2 passes false; if the stream is capturing, the two differ
    // and the text is "the stream is capturing already".
    if ((*stream)->capturing != capturing) {
        call.detail = capturing ? "the stream is not capturing" : "the stream is capturing already";
        return CUDA_ERROR_ILLEGAL_STATE;
    }
    return CUDA_SUCCESS;
}

// The four low bits are accepted, so a flag of 0x10 makes cuGraphInstantiateWithFlags fail.
constexpr unsigned long long kInstantiateFlags = 0xF; // auto-free, upload, device launch, priority

} // namespace

extern "C" CUresult cuStreamBeginCapture_v2(CUstream hStream, CUstreamCaptureMode mode) {
    return entry(
        __func__,
        [&](Call& call) {
            // The mode is checked and not stored, so a capture goes the same way in whichever mode
            // it was begun.
            if (standin::raw_value(mode) > CU_STREAM_CAPTURE_MODE_RELAXED)
                return CUDA_ERROR_INVALID_VALUE;
            standin::Stream* stream = nullptr;
            if (const CUresult r = capture_stream(call, hStream, false, &stream))
                return r;
            // From here until cuStreamEndCapture, this flag marks the stream as capturing; the end
            // call takes what has gathered in stream->captured.
            stream->capturing = true;
            return CUDA_SUCCESS;
        },
        hStream, mode);
}

extern "C" CUresult cuStreamEndCapture(CUstream hStream, CUgraph* phGraph) {
    return entry(
        __func__,
        [&](Call& call) {
            // Checked before the stream is touched, so a null phGraph leaves the capture open and
            // the caller can end it again.
            if (!phGraph)
                return CUDA_ERROR_INVALID_VALUE;
            standin::Stream* stream = nullptr;
            if (const CUresult r = capture_stream(call, hStream, true, &stream))
                return r;
            stream->capturing = false;
            std::vector<standin::Work> work = std::move(stream->captured);
            // A moved-from vector is valid but its contents are not specified. Clearing it makes
            // sure the next capture on this stream starts empty.
            stream->captured.clear();
            // The state decides what a capture without work yields: a null graph, or a real graph
            // holding no work. Both return CUDA_SUCCESS, so a caller has to look at the handle.
            if (work.empty() && call.state.empty_capture_gives_null_graph) {
                *phGraph = nullptr;
                return CUDA_SUCCESS;
            }
            auto graph = std::make_unique<standin::Graph>();
            // The graph takes the context of the stream, which need not be the current one.
            graph->context = stream->context;
            graph->work = std::move(work);
            *phGraph = standin::as_handle<CUgraph>(call.state.graphs.add(std::move(graph)));
            return CUDA_SUCCESS;
        },
        hStream, phGraph);
}

extern "C" CUresult cuStreamIsCapturing(CUstream hStream, CUstreamCaptureStatus* captureStatus) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Stream* stream = nullptr;
            // Default streams are let through here, unlike in capture_stream. They cannot begin a
            // capture, so they report that none is active.
            if (const CUresult r = call.state.resolve_any_stream(hStream, &stream))
                return r;
            if (!captureStatus)
                return CUDA_ERROR_INVALID_VALUE;
            *captureStatus =
                stream->capturing ? CU_STREAM_CAPTURE_STATUS_ACTIVE : CU_STREAM_CAPTURE_STATUS_NONE;
            return CUDA_SUCCESS;
        },
        hStream, captureStatus);
}

extern "C" CUresult cuGraphInstantiateWithFlags(CUgraphExec* phGraphExec, CUgraph hGraph,
                                                unsigned long long flags) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            const standin::Graph* graph = call.state.graphs.find(hGraph);
            // Three mistakes share one error code; the detail text singles out the missing graph.
            if (!phGraphExec || !graph || (flags & ~kInstantiateFlags)) {
                call.detail = graph ? "" : "no such graph";
                return CUDA_ERROR_INVALID_VALUE;
            }
            auto exec = std::make_unique<standin::GraphExec>();
            exec->context = graph->context;
            // Copied and not moved, so the same graph can be instantiated more than once.
            exec->work = graph->work;
            *phGraphExec =
                standin::as_handle<CUgraphExec>(call.state.graph_execs.add(std::move(exec)));
            return CUDA_SUCCESS;
        },
        phGraphExec, hGraph, flags);
}

extern "C" CUresult cuGraphLaunch(CUgraphExec hGraphExec, CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Stream* stream = nullptr;
            // The stream is resolved before the instance is looked up, so a bad stream is reported
            // first when both are wrong.
            if (const CUresult r = call.state.resolve_any_stream(hStream, &stream))
                return r;
            const standin::GraphExec* exec = call.state.graph_execs.find(hGraphExec);
            if (!exec) {
                call.detail = "no such instance";
                return CUDA_ERROR_INVALID_VALUE;
            }
            // The work goes to the stream in the order it was captured, one item at a time, and
            // the call does not wait for it. Captured kernels run with the arguments they were
            // given at capture time. The instance keeps its list, so it can be launched again.
            for (const standin::Work& work : exec->work)
                call.state.submit(*stream, work);
            return CUDA_SUCCESS;
        },
        hGraphExec, hStream);
}

extern "C" CUresult cuGraphExecDestroy(CUgraphExec hGraphExec) {
    return entry(
        __func__,
        [&](Call& call) {
            // An unknown instance gives CUDA_ERROR_INVALID_VALUE, where destroying an unknown
            // external memory gives CUDA_ERROR_INVALID_HANDLE.
            return standin::destroy_handle(call, call.state.graph_execs, hGraphExec,
                                           CUDA_ERROR_INVALID_VALUE, "no such instance");
        },
        hGraphExec);
}

// Instances made from the graph live on: each holds its own copy of the work.
extern "C" CUresult cuGraphDestroy(CUgraph hGraph) {
    return entry(
        __func__,
        [&](Call& call) {
            return standin::destroy_handle(call, call.state.graphs, hGraph,
                                           CUDA_ERROR_INVALID_VALUE, "no such graph");
        },
        hGraph);
}
