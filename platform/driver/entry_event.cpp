// Events: recording, completion, waiting and timing.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

#include <chrono>

using standin::Call;
using standin::entry;

namespace {

// Tells whether the stream has got as far as the event's last recording. An event that was never
// recorded counts as complete, and so does one whose stream no longer exists. With sequence 7, a
// stream that has executed 6 items gives false and one that has executed 7 gives true.
bool complete(const standin::State& state, const standin::Event& event) {
    if (!event.recorded || !event.stream)
        return true;
    // The event holds the stream's handle and not a pointer, so a stream destroyed in the meantime
    // shows up here as null.
    const standin::Stream* stream = state.streams.find(event.stream);
    return !stream || stream->executed >= event.sequence;
}

// Turns a handle into an event for the calls below. *event is unwritten when the driver is not
// initialised and null when the handle is unknown.
CUresult find_event(Call& call, CUevent handle, standin::Event** event) {
    if (!call.state.initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    *event = call.state.events.find(handle);
    return *event ? CUDA_SUCCESS : CUDA_ERROR_INVALID_HANDLE;
}

} // namespace

extern "C" CUresult cuEventCreate(CUevent* phEvent, unsigned int Flags) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            // Blocking sync, disable timing, interprocess (which needs timing disabled).
            if (!phEvent || (Flags & ~0x7u) || ((Flags & 0x4u) && !(Flags & 0x2u)))
                return CUDA_ERROR_INVALID_VALUE;
            auto event = std::make_unique<standin::Event>();
            // Later calls work with this context and not with the current one: cuEventRecord
            // resolves the stream in it, and cuEventSynchronize returns its fault.
            event->context = context;
            event->flags = Flags;
            *phEvent = standin::as_handle<CUevent>(call.state.events.add(std::move(event)));
            return CUDA_SUCCESS;
        },
        phEvent, Flags);
}

extern "C" CUresult cuEventDestroy_v2(CUevent hEvent) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Event* event = nullptr;
            if (const CUresult r = find_event(call, hEvent, &event))
                return r;
            // Work queued by an earlier cuEventRecord may still be waiting. It finds the event by
            // handle when it runs, so it does nothing once the event has left the table.
            call.state.events.take(event->handle);
            return CUDA_SUCCESS;
        },
        hEvent);
}

extern "C" CUresult cuEventRecord(CUevent hEvent, CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Event* event = nullptr;
            if (const CUresult r = find_event(call, hEvent, &event))
                return r;
            if (!event->context->active())
                return CUDA_ERROR_INVALID_HANDLE;
            standin::Stream* stream = nullptr;
            // The stream is resolved against the event's own context, which need not be the
            // current one.
            if (const CUresult r = call.state.resolve_stream(hStream, *event->context, &stream))
                return r;
            // The queued work outlives this call, so it captures the state pointer, the handle and
            // the generation by value, and neither call nor the event pointer.
            standin::State* state = &call.state;
            const std::uintptr_t handle = event->handle;
            // Numbers the recordings of this event, so that work queued for an older one can tell
            // it has been overtaken.
            const std::uint64_t generation = ++event->generation;
            event->recorded = true;
            // Cleared before the submit, so that the queued work is what sets it again for this
            // recording.
            event->timed = false;
            event->stream = stream->handle;
            // The returned position in the stream is what complete() and cuEventSynchronize
            // compare or wait for.
            event->sequence = state->submit(*stream, [state, handle, generation] {
                standin::Event* recorded = state->events.find(handle);
                // If the event is recorded twice before the stream runs, the first closure holds
                // generation 1 while the event is at 2. It then leaves the time alone, and the
                // second closure sets it.
                if (recorded && recorded->generation == generation) {
                    recorded->timed = true;
                    recorded->time = std::chrono::steady_clock::now();
                }
            });
            return CUDA_SUCCESS;
        },
        hEvent, hStream);
}

extern "C" CUresult cuEventQuery(CUevent hEvent) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Event* event = nullptr;
            if (const CUresult r = find_event(call, hEvent, &event))
                return r;
            // Does not wait. An event that was never recorded gives CUDA_SUCCESS.
            return complete(call.state, *event) ? CUDA_SUCCESS : CUDA_ERROR_NOT_READY;
        },
        hEvent);
}

extern "C" CUresult cuEventSynchronize(CUevent hEvent) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Event* event = nullptr;
            if (const CUresult r = find_event(call, hEvent, &event))
                return r;
            // Waits up to the event's own position in the stream, as set by its last recording.
            // Without a recording there is nothing to wait for.
            if (event->recorded && event->stream)
                call.state.drain(event->stream, event->sequence);
            // A fault raised by queued work cannot be returned by the call that queued it. It is
            // kept in the context and comes out here, after the wait.
            return event->context->fault;
        },
        hEvent);
}

extern "C" CUresult cuEventElapsedTime(float* pMilliseconds, CUevent hStart, CUevent hEnd) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Event* start = nullptr;
            standin::Event* end = nullptr;
            if (const CUresult r = find_event(call, hStart, &start))
                return r;
            if (const CUresult r = find_event(call, hEnd, &end))
                return r;
            if (!pMilliseconds)
                return CUDA_ERROR_INVALID_VALUE;
            if (start->timing_disabled() || end->timing_disabled())
                return CUDA_ERROR_INVALID_HANDLE;
            // Must come before the completeness test: complete() is true for an event that was
            // never recorded, and its time would mean nothing.
            if (!start->recorded || !end->recorded)
                return CUDA_ERROR_INVALID_HANDLE;
            if (!complete(call.state, *start) || !complete(call.state, *end))
                return CUDA_ERROR_NOT_READY;
            // Converts clock ticks to fractional milliseconds, so 2,500,000 ns becomes 2.5. The
            // result is negative when the end event was reached before the start event.
            const std::chrono::duration<float, std::milli> elapsed = end->time - start->time;
            *pMilliseconds = elapsed.count();
            return CUDA_SUCCESS;
        },
        pMilliseconds, hStart, hEnd);
}
