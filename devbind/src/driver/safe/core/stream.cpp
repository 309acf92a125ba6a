/*
 * Runs and orders streams of one context, using events as the links between them. Recording marks
 * a point in one stream and waiting makes another stream hold at that point; join() combines the
 * two, and fork() joins a newly made stream to its parent. The context's stream count goes up in
 * fork() before the stream is made and comes down in the destructor.
 */
#include "devbind/src/driver/safe/core/stream.h"

#include "devbind/src/driver/safe/core/event.h"
#include "host-interface/host_interface.h"

#include <utility>

namespace devbind::driver::safe {

// The object's offset in the block is also what share() subtracts to get from a stream to its
// counts.
struct CudaStreamLayout {
    using S = CudaStream;
    using H = QevCudaStream;
    static_assert(std::is_standard_layout_v<S>);
    static_assert(sizeof(S) == sizeof(H) && alignof(S) == alignof(H));
    static_assert(offsetof(S, context_) == offsetof(H, context));
    static_assert(offsetof(S, driver_stream_) == offsetof(H, driver_stream));
    static_assert(offsetof(S, fuel_check_) == offsetof(H, fuel_check));
    static_assert(sizeof(CountedBlock<S>) == sizeof(QevCudaStreamBlock));
    static_assert(offsetof(CountedBlock<S>, object) == offsetof(QevCudaStreamBlock, object));
};

CudaStream::CudaStream(CountedRef<CudaContext> context, sys::CUstream driver_stream,
                       bool fuel_check) noexcept
    : context_(std::move(context)), driver_stream_(driver_stream), fuel_check_(fuel_check) {}

Result<void> CudaStream::synchronize() const {
    if (auto bound = context_->bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::stream::synchronize(driver_stream_);
}

Result<void> CudaStream::wait(const CudaEvent& event) const {
    if (!event) {
        return rt::Err{empty_event_error()};
    }
    // An event from another context is refused before the bind, so a stored sticky error is not
    // used up by this answer.
    if (!(*context_ == *event.context())) {
        return rt::Err{DriverError(sys::CUDA_ERROR_INVALID_CONTEXT)};
    }
    if (auto bound = context_->bind_to_thread(); bound.is_err()) {
        return bound;
    }
    // Only queues the dependency: the stream waits on the device, while the calling thread goes
    // on.
    return result::stream::wait_event(driver_stream_, event.driver_event(), 0);
}

Result<CudaEvent> CudaStream::record_event(std::optional<sys::CUevent_flags> flags) const {
    auto event = context_->new_event(flags);
    if (event.is_err()) {
        return event;
    }
    // A failed recording releases the new event on the way out.
    if (auto recorded = event.ok()->record(*this); recorded.is_err()) {
        return rt::Err{*recorded.err()};
    }
    return event;
}

Result<void> CudaStream::join(const CudaStream& other) const {
    // The event marks the end of what `other` holds now; work queued there later is not waited
    // for. For streams of different contexts the recording succeeds and wait() then answers
    // invalid context.
    auto event = other.record_event();
    if (event.is_err()) {
        return rt::Err{*event.err()};
    }
    // The event is destroyed on return, perhaps before it completes; the driver allows this and
    // keeps the queued wait in force.
    return wait(*event.ok());
}

Result<CountedRef<CudaStream>> CudaStream::fork() const {
    if (auto bound = context_->bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    // No context synchronisation: the join below orders the new stream after this one.
    context_->stream_count_.fetch_add(1, std::memory_order_relaxed);
    auto forked = context_->make_stream();
    if (forked.is_err()) {
        return forked;
    }
    // A failed join releases the new stream, which lowers the count and destroys it again.
    if (auto joined = (*forked.ok())->join(*this); joined.is_err()) {
        return rt::Err{*joined.err()};
    }
    return forked;
}

CudaStream::~CudaStream() {
    // 1. the bind, failures stored; 2. a non-default stream leaves the count and is destroyed;
    // 3. the context reference is given back.
    context_->bind_for_release();
    // A default stream is neither owned nor counted. Without this test, releasing one at count 0
    // would wrap the unsigned count to its maximum.
    if (driver_stream_ != nullptr) {
        context_->stream_count_.fetch_sub(1, std::memory_order_relaxed);
        if (auto destroyed = result::stream::destroy(driver_stream_); destroyed.is_err()) {
            context_->record_error(*destroyed.err());
        }
    }
    // Last, because it may release the context that the steps above still use.
    context_.reset();
}

} // namespace devbind::driver::safe
