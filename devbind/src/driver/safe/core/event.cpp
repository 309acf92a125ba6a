/*
 * Implements an owned driver event: its release, its recording on a stream, and the host-side
 * waiting and timing. Emptiness is judged by the context reference, not by the handle, so moves
 * carry both fields together. Operations that return a Result pass the same gates in order:
 * emptiness, context equality where a second object is involved, then the bind, which may return a
 * pending sticky error instead.
 */
#include "devbind/src/driver/safe/core/event.h"

#include "devbind/src/driver/safe/core/stream.h"
#include "host-interface/host_interface.h"

#include <utility>

namespace devbind::driver::safe {

// A friend of the event, so it can name the private fields; the build stops if their offsets or
// the total size depart from QevCudaEvent.
struct CudaEventLayout {
    static_assert(std::is_standard_layout_v<CudaEvent>);
    static_assert(sizeof(CudaEvent) == sizeof(QevCudaEvent));
    static_assert(offsetof(CudaEvent, context_) == offsetof(QevCudaEvent, context));
    static_assert(offsetof(CudaEvent, driver_event_) == offsetof(QevCudaEvent, driver_event));
};

CudaEvent::CudaEvent(CountedRef<CudaContext> context, sys::CUevent driver_event) noexcept
    : context_(std::move(context)), driver_event_(driver_event) {}

CudaEvent::CudaEvent(CudaEvent&& other) noexcept
    : context_(std::move(other.context_)),
      driver_event_(std::exchange(other.driver_event_, nullptr)) {}

CudaEvent& CudaEvent::operator=(CudaEvent&& other) noexcept {
    if (this != &other) {
        // Must come before the context is overwritten: destroying the old handle needs its own
        // context for the bind and for storing a failure.
        release();
        context_ = std::move(other.context_);
        driver_event_ = std::exchange(other.driver_event_, nullptr);
    }
    return *this;
}

CudaEvent::~CudaEvent() {
    release();
}

void CudaEvent::release() noexcept {
    if (!context_) {
        return;
    }
    // 1. the bind, failures stored; 2. the driver event is destroyed; 3. the context reference
    // is given back.
    context_->bind_for_release();
    // A failure stored here replaces a code that was already pending, as the latest one wins.
    if (auto destroyed = result::event::destroy(driver_event_); destroyed.is_err()) {
        context_->record_error(*destroyed.err());
    }
    driver_event_ = nullptr;
    // Last, because this may be the final reference and end the context itself.
    context_.reset();
}

Result<void> CudaEvent::record(const CudaStream& stream) const {
    if (!*this) {
        return rt::Err{empty_event_error()};
    }
    if (!(*context_ == *stream.context())) {
        return rt::Err{DriverError(sys::CUDA_ERROR_INVALID_CONTEXT)};
    }
    if (auto bound = context_->bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::event::record(driver_event_, stream.driver_stream());
}

Result<void> CudaEvent::synchronize() const {
    if (!*this) {
        return rt::Err{empty_event_error()};
    }
    if (auto bound = context_->bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::event::synchronize(driver_event_);
}

Result<float> CudaEvent::elapsed_ms(const CudaEvent& end) const {
    if (!*this || !end) {
        return rt::Err{empty_event_error()};
    }
    if (!(*context_ == *end.context_)) {
        return rt::Err{DriverError(sys::CUDA_ERROR_INVALID_CONTEXT)};
    }
    if (auto bound = context_->bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    // Both events must have completed before the driver can give the time between them, so this
    // blocks the calling thread. Each wait repeats the context check and can return an error
    // stored since the bind above.
    if (auto done = synchronize(); done.is_err()) {
        return rt::Err{*done.err()};
    }
    if (auto done = end.synchronize(); done.is_err()) {
        return rt::Err{*done.err()};
    }
    return result::event::elapsed(driver_event_, end.driver_event_);
}

bool CudaEvent::is_complete() const {
    // The query of a null handle would fail with the empty-event error: not complete.
    if (!*this) {
        return false;
    }
    // Work still running and a failed query both give false, so a polling loop cannot tell them
    // apart.
    return result::event::query(driver_event_).is_ok();
}

} // namespace devbind::driver::safe
