// Device allocation, release, fills and the memory report.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"
#include "platform/driver/kit/poison.h"

#include <cstring>

using standin::Call;
using standin::entry;

namespace {

// Common to the synchronous and the stream-ordered allocation. The device's total memory is passed
// along as the limit.
CUresult allocate(Call& call, standin::Context& context, CUdeviceptr* dptr, size_t bytesize) {
    if (!dptr)
        return CUDA_ERROR_INVALID_VALUE;
    standin::Device& device = *call.state.devices[context.device];
    const CUresult result = device.memory.allocate(bytesize, context, device.total_memory, dptr);
    // Fresh device memory holds whatever was there: only what the caller fills is known.
    if (result == CUDA_SUCCESS)
        qev::kit::poison(reinterpret_cast<void*>(*dptr), bytesize);
    return result;
}

// Stream-ordered allocation and release come from the device's memory pools: without them the
// driver does not support either.
CUresult need_memory_pools(Call& call, const standin::Context& context) {
    const standin::Device& device = *call.state.devices[context.device];
    // Reads the same attribute table as cuDeviceGetAttribute, so a caller who asks about memory
    // pools first gets an answer that agrees with this check.
    if (device.attributes[CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED] != 0)
        return CUDA_SUCCESS;
    call.detail = "the device has no memory pools";
    return CUDA_ERROR_NOT_SUPPORTED;
}

// Checks that `dptr` starts a live allocation and gives where it lives.
CUresult freeable(Call& call, CUdeviceptr dptr, standin::DeviceMemory** memory,
                  standin::Allocation** allocation) {
    *memory = call.state.memory_of_base(dptr, allocation);
    // The lookup matches the start of a block, so an address in the middle of one is refused. The
    // flag catches a second free while the first is still queued. Once the release has run, the
    // block is gone and the message changes from "freed twice" to the other one.
    if (!*memory || (*allocation)->free_queued) {
        call.detail = *memory ? "freed twice" : "no allocation starts at this address";
        return CUDA_ERROR_INVALID_VALUE;
    }
    return CUDA_SUCCESS;
}

// Queues a memset on the stream and, if synchronous, waits for it. The range is checked twice:
// now, so that a bad address is returned to the caller, and again when the work runs, since the
// memory may have been freed in between.
CUresult fill(Call& call, CUdeviceptr dstDevice, unsigned char value, size_t bytes,
              CUstream hStream, bool synchronous) {
    standin::Context* context = nullptr;
    standin::Stream* stream = nullptr;
    if (const CUresult r = call.state.current_stream(hStream, &context, &stream))
        return r;
    // An empty fill succeeds whatever the address, but only after the context and stream have been
    // accepted.
    if (bytes == 0)
        return CUDA_SUCCESS;
    if (!call.state.device_range(dstDevice, bytes)) {
        call.detail = "the range lies outside every allocation";
        return CUDA_ERROR_INVALID_VALUE;
    }
    standin::State* state = &call.state;
    standin::Context* owner = context;
    const std::uint64_t done = state->submit(*stream, [state, owner, dstDevice, value, bytes] {
        if (!state->device_range(dstDevice, bytes, standin::DeviceMemory::Use::run)) {
            // The caller may be gone by now, so the fault is kept in the context and nothing is
            // written.
            owner->fault = CUDA_ERROR_ILLEGAL_ADDRESS;
            return;
        }
        // Device addresses are ordinary addresses of this process, so the fill can write to them
        // directly.
        std::memset(reinterpret_cast<void*>(dstDevice), value, bytes);
    });
    // Waits for the position that submit returned for this very fill.
    if (synchronous)
        state->drain(*stream, done);
    return CUDA_SUCCESS;
}

} // namespace

extern "C" CUresult cuMemAlloc_v2(CUdeviceptr* dptr, size_t bytesize) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            return allocate(call, *context, dptr, bytesize);
        },
        dptr, bytesize);
}

extern "C" CUresult cuMemAllocAsync(CUdeviceptr* dptr, size_t bytesize, CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            standin::Stream* stream = nullptr;
            // The allocation itself does not use the stream; resolving it rejects a bad handle and
            // gives the context to allocate in.
            if (const CUresult r = call.state.current_stream(hStream, &context, &stream))
                return r;
            if (const CUresult r = need_memory_pools(call, *context))
                return r;
            // The bytes are there at once; stream order only matters for their use.
            return allocate(call, *context, dptr, bytesize);
        },
        dptr, bytesize, hStream);
}

extern "C" CUresult cuMemFree_v2(CUdeviceptr dptr) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            standin::DeviceMemory* memory = nullptr;
            standin::Allocation* allocation = nullptr;
            // The block is found by its address alone, so it may belong to another context than
            // the current one. That is why the wait below is on allocation->context.
            if (const CUresult r = freeable(call, dptr, &memory, &allocation))
                return r;
            // A synchronous free waits for the device to finish with the memory.
            call.state.drain_context(*allocation->context);
            // Must follow the wait: queued work that still uses the block would otherwise find it
            // gone and leave a fault in its context.
            memory->release(dptr);
            return CUDA_SUCCESS;
        },
        dptr);
}

extern "C" CUresult cuMemFreeAsync(CUdeviceptr dptr, CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            standin::Stream* stream = nullptr;
            if (const CUresult r = call.state.current_stream(hStream, &context, &stream))
                return r;
            if (const CUresult r = need_memory_pools(call, *context))
                return r;
            standin::DeviceMemory* memory = nullptr;
            standin::Allocation* allocation = nullptr;
            if (const CUresult r = freeable(call, dptr, &memory, &allocation))
                return r;
            // Set now and not when the release runs, so that a second free of the same address is
            // refused while the first one is still in the queue.
            allocation->free_queued = true;
            // The release takes its place in the stream: work queued there earlier can still use
            // the block, and work queued later finds it gone. The closure holds the address and
            // not the allocation pointer.
            call.state.submit(*stream, [memory, dptr] { memory->release(dptr); });
            return CUDA_SUCCESS;
        },
        dptr, hStream);
}

extern "C" CUresult cuMemGetInfo_v2(size_t* free, size_t* total) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            // Both outputs are required; if either is null, neither is written.
            if (!free || !total)
                return CUDA_ERROR_INVALID_VALUE;
            // Free memory is worked out, not stored: a device with 1000 bytes in total and 300 in
            // use reports 700.
            const standin::Device& device = *call.state.devices[context->device];
            *total = device.total_memory;
            *free = device.total_memory - device.memory.bytes_in_use();
            return CUDA_SUCCESS;
        },
        free, total);
}

extern "C" CUresult cuMemsetD8_v2(CUdeviceptr dstDevice, unsigned char uc, size_t N) {
    // The null handle selects the default stream, and true makes the call return after the bytes
    // are written.
    return entry(
        __func__, [&](Call& call) { return fill(call, dstDevice, uc, N, nullptr, true); },
        dstDevice, uc, N);
}

extern "C" CUresult cuMemsetD8Async(CUdeviceptr dstDevice, unsigned char uc, size_t N,
                                    CUstream hStream) {
    // Returns once the fill is queued. If the range is freed before it runs, the context's fault
    // is what shows it.
    return entry(
        __func__, [&](Call& call) { return fill(call, dstDevice, uc, N, hStream, false); },
        dstDevice, uc, N, hStream);
}
