// Copies between host and device memory. Host memory is pageable: an upload takes the host
// bytes when it is called, and a download returns only when the bytes have arrived.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

#include <cstring>
#include <memory>

using standin::Call;
using standin::entry;

namespace {

// Queued work may still use memory whose stream-ordered free is queued behind it.
constexpr auto kRun = standin::DeviceMemory::Use::run;

// Decides which of the two pointers must lie in an allocation and whether the call has to wait for
// the bytes.
enum class Direction { host_to_device, device_to_host, device_to_device };

// All six entry points below come through here. Arguments are checked when the call is made, and
// device ranges once more when the work runs, because a deferred stream can put time between the
// two.
CUresult copy(Call& call, Direction direction, void* dst, const void* src, size_t bytes,
              CUstream hStream, bool synchronous) {
    standin::Context* context = nullptr;
    standin::Stream* stream = nullptr;
    if (const CUresult r = call.state.current_stream(hStream, &context, &stream))
        return r;
    // Comes before the pointer checks, so an empty copy succeeds even with null pointers. Nothing
    // is submitted and nothing is drained.
    if (bytes == 0)
        return CUDA_SUCCESS;
    const bool dst_on_device = direction != Direction::device_to_host;
    const bool src_on_device = direction != Direction::host_to_device;
    // Uses the default Use::issue, so memory whose free is already queued is refused for new
    // copies.
    auto on_device = [&](const void* p) {
        return call.state.device_range(reinterpret_cast<CUdeviceptr>(p), bytes);
    };
    if ((dst_on_device && !on_device(dst)) || (src_on_device && !on_device(src))) {
        // When both sides are wrong, the detail names the destination.
        call.detail = dst_on_device && !on_device(dst)
                          ? "the destination lies outside every allocation"
                          : "the source lies outside every allocation";
        return CUDA_ERROR_INVALID_VALUE;
    }
    // A null host pointer gets past the device checks above and is caught here.
    if (!dst || !src)
        return CUDA_ERROR_INVALID_VALUE;

    // Queued work can outlive this call, and `call` lives only as long as it does, so the lambdas
    // capture the State's pointer instead.
    standin::State* state = &call.state;
    if (direction == Direction::host_to_device && stream->deferred) {
        // The caller may reuse its bytes as soon as the call returns.
        std::shared_ptr<unsigned char[]> staged(new unsigned char[bytes]);
        std::memcpy(staged.get(), src, bytes);
        // The staged bytes are captured by shared pointer and live as long as the queued item
        // does.
        const std::uint64_t done = state->submit(*stream, [state, context, dst, staged, bytes] {
            // The allocation may have been released since the call was made. The caller has long
            // had its result by then, so the fault goes to the context, where cuCtxSynchronize
            // reports it.
            if (!state->device_range(reinterpret_cast<CUdeviceptr>(dst), bytes, kRun)) {
                context->fault = CUDA_ERROR_ILLEGAL_ADDRESS;
                return;
            }
            std::memcpy(dst, staged.get(), bytes);
        });
        // Runs the stream only up to this copy; items queued after it stay queued.
        if (synchronous)
            state->drain(*stream, done);
        return CUDA_SUCCESS;
    }
    // No staging on this path: the item reads `src` itself when it runs.
    const std::uint64_t done =
        state->submit(*stream, [state, context, dst, src, bytes, dst_on_device, src_on_device] {
            // Only device sides can be looked up; a host pointer is taken as given.
            if ((src_on_device &&
                 !state->device_range(reinterpret_cast<CUdeviceptr>(src), bytes, kRun)) ||
                (dst_on_device &&
                 !state->device_range(reinterpret_cast<CUdeviceptr>(dst), bytes, kRun))) {
                context->fault = CUDA_ERROR_ILLEGAL_ADDRESS;
                return;
            }
            // Two device ranges may overlap, for example 64 bytes moved up by 16 within one
            // allocation, which memcpy does not allow.
            std::memmove(dst, src, bytes);
        });
    // A download waits even when the caller asked for an asynchronous one, so the host bytes are
    // there on return.
    if (synchronous || direction == Direction::device_to_host)
        state->drain(*stream, done);
    return CUDA_SUCCESS;
}

// A device address is the host address of its bytes, so a cast is all it takes.
void* device(CUdeviceptr p) {
    return reinterpret_cast<void*>(p);
}

} // namespace

// The null stream is handle 0, so the synchronous copies run on the default stream of the current
// context.
extern "C" CUresult cuMemcpyHtoD_v2(CUdeviceptr dstDevice, const void* srcHost, size_t ByteCount) {
    return entry(
        __func__,
        [&](Call& call) {
            return copy(call, Direction::host_to_device, device(dstDevice), srcHost, ByteCount,
                        nullptr, true);
        },
        dstDevice, srcHost, ByteCount);
}

extern "C" CUresult cuMemcpyDtoH_v2(void* dstHost, CUdeviceptr srcDevice, size_t ByteCount) {
    return entry(
        __func__,
        [&](Call& call) {
            return copy(call, Direction::device_to_host, dstHost, device(srcDevice), ByteCount,
                        nullptr, true);
        },
        dstHost, srcDevice, ByteCount);
}

extern "C" CUresult cuMemcpyDtoD_v2(CUdeviceptr dstDevice, CUdeviceptr srcDevice,
                                    size_t ByteCount) {
    return entry(
        __func__,
        [&](Call& call) {
            return copy(call, Direction::device_to_device, device(dstDevice), device(srcDevice),
                        ByteCount, nullptr, true);
        },
        dstDevice, srcDevice, ByteCount);
}

// On a deferred stream this returns with the copy still queued; a bad device range is reported at
// once all the same.
extern "C" CUresult cuMemcpyHtoDAsync_v2(CUdeviceptr dstDevice, const void* srcHost,
                                         size_t ByteCount, CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            return copy(call, Direction::host_to_device, device(dstDevice), srcHost, ByteCount,
                        hStream, false);
        },
        dstDevice, srcHost, ByteCount, hStream);
}

// Passing false for `synchronous` changes nothing for this direction; what differs from the
// synchronous form is the choice of stream.
extern "C" CUresult cuMemcpyDtoHAsync_v2(void* dstHost, CUdeviceptr srcDevice, size_t ByteCount,
                                         CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            return copy(call, Direction::device_to_host, dstHost, device(srcDevice), ByteCount,
                        hStream, false);
        },
        dstHost, srcDevice, ByteCount, hStream);
}

// The one direction where a deferred stream holds nothing but the two addresses: the bytes copied
// are those in the source when the item runs, not when the call was made.
extern "C" CUresult cuMemcpyDtoDAsync_v2(CUdeviceptr dstDevice, CUdeviceptr srcDevice,
                                         size_t ByteCount, CUstream hStream) {
    return entry(
        __func__,
        [&](Call& call) {
            return copy(call, Direction::device_to_device, device(dstDevice), device(srcDevice),
                        ByteCount, hStream, false);
        },
        dstDevice, srcDevice, ByteCount, hStream);
}
