// Primary contexts and the per-thread current context.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

using standin::Call;
using standin::entry;

namespace {

// Gives the context even when nothing retains it; callers that need it active check that
// themselves.
CUresult primary_of(Call& call, CUdevice dev, standin::Context** context) {
    if (!call.state.initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    standin::Device* device = call.state.device(dev);
    if (!device)
        return CUDA_ERROR_INVALID_DEVICE;
    *context = call.state.contexts.find(device->primary_context);
    return CUDA_SUCCESS;
}

// Every call that needs the current context to be usable starts with this.
CUresult current(Call& call, standin::Context** context) {
    return call.state.current_context(context);
}

} // namespace

// __func__ is passed from outside the lambda on purpose: inside it would name the lambda's call
// operator, and the trace and fault injection need the entry point's name.
extern "C" CUresult cuDevicePrimaryCtxRetain(CUcontext* pctx, CUdevice dev) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = primary_of(call, dev, &context))
                return r;
            // Checked before the count goes up, so a failed call leaves no retain behind.
            if (!pctx)
                return CUDA_ERROR_INVALID_VALUE;
            ++context->retains;
            *pctx = standin::as_handle<CUcontext>(context->handle);
            return CUDA_SUCCESS;
        },
        pctx, dev);
}

extern "C" CUresult cuDevicePrimaryCtxRelease_v2(CUdevice dev) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = primary_of(call, dev, &context))
                return r;
            // The count is unsigned: taking one from 0 would wrap round and make the context look
            // active.
            if (!context->active())
                return CUDA_ERROR_INVALID_CONTEXT;
            // With two retains the first release only counts down to 1; the second reaches 0 and
            // retires what the context holds.
            if (--context->retains == 0)
                call.state.retire(*context);
            return CUDA_SUCCESS;
        },
        dev);
}

extern "C" CUresult cuDevicePrimaryCtxGetState(CUdevice dev, unsigned int* flags, int* active) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = primary_of(call, dev, &context))
                return r;
            // Both outputs are required, and neither is written when one is missing. A context
            // without retains is no error here: it reports active as 0.
            if (!flags || !active)
                return CUDA_ERROR_INVALID_VALUE;
            *flags = context->flags;
            *active = context->active() ? 1 : 0;
            return CUDA_SUCCESS;
        },
        dev, flags, active);
}

extern "C" CUresult cuCtxGetCurrent(CUcontext* pctx) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            if (!pctx)
                return CUDA_ERROR_INVALID_VALUE;
            // Unlike the calls that go through current(), this also gives a context that is no
            // longer active, and having none is a success with a null handle.
            standin::Context* context = call.state.current_context_or_null();
            *pctx = standin::as_handle<CUcontext>(context ? context->handle : 0);
            return CUDA_SUCCESS;
        },
        pctx);
}

extern "C" CUresult cuCtxSetCurrent(CUcontext ctx) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            // Null passes and leaves the thread without a context. Only existence is checked, so a
            // context with no retains can be set; later calls that need an active one then fail
            // with CUDA_ERROR_INVALID_CONTEXT.
            if (ctx && !call.state.contexts.find(ctx))
                return CUDA_ERROR_INVALID_CONTEXT;
            call.state.set_current_context(reinterpret_cast<std::uintptr_t>(ctx));
            return CUDA_SUCCESS;
        },
        ctx);
}

extern "C" CUresult cuCtxGetDevice(CUdevice* device) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = current(call, &context))
                return r;
            if (!device)
                return CUDA_ERROR_INVALID_VALUE;
            *device = context->device;
            return CUDA_SUCCESS;
        },
        device);
}

extern "C" CUresult cuCtxSynchronize() {
    return entry(__func__, [&](Call& call) {
        standin::Context* context = nullptr;
        if (const CUresult r = current(call, &context))
            return r;
        // The drain comes first because queued copies record their faults only as they run.
        // Reading the fault does not clear it, so each later call returns it again until the
        // context retires.
        call.state.drain_context(*context);
        return context->fault;
    });
}

extern "C" CUresult cuCtxSetFlags(unsigned int flags) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = current(call, &context))
                return r;
            // Scheduling, local-memory and core-dump flags may change; the others are fixed
            // when the context is made.
            constexpr unsigned kChangeable = 0x07 | 0x10 | 0x20 | 0x40 | 0x80;
            // The mask comes to 0xf7, so 0x08 and everything from 0x100 up are refused, and the
            // flags stay as they were.
            if (flags & ~kChangeable)
                return CUDA_ERROR_INVALID_VALUE;
            // Replaces the whole value: a flag that was set before and is not passed again is
            // lost.
            context->flags = flags;
            return CUDA_SUCCESS;
        },
        flags);
}

extern "C" CUresult cuCtxGetFlags(unsigned int* flags) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = current(call, &context))
                return r;
            // Checked after the context, so a thread without a usable one gets the context error
            // even when `flags` is null.
            if (!flags)
                return CUDA_ERROR_INVALID_VALUE;
            *flags = context->flags;
            return CUDA_SUCCESS;
        },
        flags);
}
