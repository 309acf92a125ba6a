#pragma once
// A driver event, owned by one holder together with a reference to its context. A moved-from
// event is empty (no context) and releases nothing; an empty event also stands for "no event"
// where an event slot is optional. Recording, waiting for, synchronising or timing an empty
// event answers empty_event_error() without calling the driver, and an empty event is never
// complete.
#include "devbind/src/driver/safe/core/context.h"

namespace devbind::driver::safe {

// The driver's own answer for a handle that names no event.
inline DriverError empty_event_error() noexcept {
    return DriverError(sys::CUDA_ERROR_INVALID_HANDLE);
}

class CudaEvent {
public:
    // An empty event: "no event" in an optional slot.
    CudaEvent() noexcept
        : context_(CountedRef<CudaContext>::from_raw(nullptr)), driver_event_(nullptr) {}
    CudaEvent(CudaEvent&& other) noexcept;
    CudaEvent& operator=(CudaEvent&& other) noexcept;
    CudaEvent(const CudaEvent&) = delete;
    CudaEvent& operator=(const CudaEvent&) = delete;
    ~CudaEvent();

    Result<void> record(const CudaStream& stream) const;
    Result<void> synchronize() const;
    Result<float> elapsed_ms(const CudaEvent& end) const;
    // No context check and no bind: a failed query counts as not complete.
    bool is_complete() const;

    explicit operator bool() const noexcept { return static_cast<bool>(context_); }
    const CountedRef<CudaContext>& context() const noexcept { return context_; }
    sys::CUevent driver_event() const noexcept { return driver_event_; }

private:
    friend class CudaContext;
    friend struct CudaEventLayout;

    CudaEvent(CountedRef<CudaContext> context, sys::CUevent driver_event) noexcept;
    void release() noexcept;

    CountedRef<CudaContext> context_;
    sys::CUevent driver_event_;
};

} // namespace devbind::driver::safe
