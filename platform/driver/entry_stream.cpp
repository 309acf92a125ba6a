// Streams: creation, destruction, synchronisation and waits on events.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

using standin::Call;
using standin::entry;

extern "C" CUresult cuStreamCreate(CUstream* phStream, unsigned int Flags) {
    return entry(
        __func__,
        [&](Call& call) {
            // The context comes first, so a call without one reports that even if its arguments
            // are wrong too.
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            // Bit 0 is the only flag accepted; it is handed on to make_stream.
            if (!phStream || (Flags & ~1u))
                return CUDA_ERROR_INVALID_VALUE;
            *phStream =
                standin::as_handle<CUstream>(call.state.make_stream(*context, Flags, false));
            return CUDA_SUCCESS;
        },
        phStream, Flags);
}

extern "C" CUresult cuStreamDestroy_v2(CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            standin::Stream* stream = call.state.streams.find(hStream);
            // A default stream can be found but not destroyed; it is refused like an unknown
            // handle.
            if (!stream || stream->is_default)
                return CUDA_ERROR_INVALID_HANDLE;
            // Work already given to the stream still completes.
            call.state.drain(*stream);
            // Events refer to their stream by handle. Clearing it turns a later cuStreamWaitEvent
            // on them into no wait, which is right because the drain above has already completed
            // whatever they recorded.
            const std::uintptr_t handle = stream->handle;
            call.state.events.for_each([&](standin::Event& event) {
                if (event.stream == handle)
                    event.stream = 0;
            });
            // Comes last, since dropping the returned pointer destroys the stream.
            call.state.streams.take(handle);
            return CUDA_SUCCESS;
        },
        hStream);
}

extern "C" CUresult cuStreamSynchronize(CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Stream* stream = nullptr;
            if (const CUresult r = call.state.resolve_any_stream(hStream, &stream))
                return r;
            // The fault is read after the drain, so one raised by the work just waited for is
            // reported by this very call. It belongs to the context, so it need not come from this
            // stream.
            call.state.drain(*stream);
            return stream->context->fault;
        },
        hStream);
}

extern "C" CUresult cuStreamQuery(CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Stream* stream = nullptr;
            if (const CUresult r = call.state.resolve_any_stream(hStream, &stream))
                return r;
            // A fault outranks pending work, so a caller that polls until the stream is ready gets
            // the error instead of more CUDA_ERROR_NOT_READY.
            if (stream->context->fault)
                return stream->context->fault;
            return stream->idle() ? CUDA_SUCCESS : CUDA_ERROR_NOT_READY;
        },
        hStream);
}

extern "C" CUresult cuStreamWaitEvent(CUstream hStream, CUevent hEvent, unsigned int Flags) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Stream* stream = nullptr;
            if (const CUresult r = call.state.resolve_any_stream(hStream, &stream))
                return r;
            standin::Event* event = call.state.events.find(hEvent);
            if (!event)
                return CUDA_ERROR_INVALID_HANDLE;
            if (Flags & ~1u)
                return CUDA_ERROR_INVALID_VALUE;
            // A wait covers the event's latest recording at the time of the call; one made
            // later is not waited for, and an event never recorded is no wait at all.
            if (!event->recorded || !event->stream)
                return CUDA_SUCCESS;
            // The work gets copies of the state's address, the producer's handle and the sequence
            // number, with no reference to the call or the event. Recording the event again or
            // destroying it therefore does not change this wait.
            standin::State* state = &call.state;
            const std::uintptr_t producer = event->stream;
            const std::uint64_t upto = event->sequence;
            // The wait is itself work of hStream, so what is submitted to that stream later stays
            // behind it.
            state->submit(*stream, [state, producer, upto] { state->drain(producer, upto); });
            return CUDA_SUCCESS;
        },
        hStream, hEvent, Flags);
}

extern "C" CUresult cuLaunchHostFunc(CUstream hStream, CUhostFn fn, void* userData) {
    return entry(
        __func__,
        [&](Call& call) {
            // Only the stream is used below; the context is here because current_stream gives
            // both.
            standin::Context* context = nullptr;
            standin::Stream* stream = nullptr;
            if (const CUresult r = call.state.current_stream(hStream, &context, &stream))
                return r;
            if (!fn)
                return CUDA_ERROR_INVALID_VALUE;
            // Only the pointer userData is copied, so what it points at must stay alive until fn
            // has run.
            call.state.submit(*stream, [fn, userData] { fn(userData); });
            return CUDA_SUCCESS;
        },
        hStream, fn, userData);
}
