#pragma once
// A stream on a context, shared by counted reference. A null driver stream stands for the
// legacy default stream; only streams made by CudaContext::new_stream and CudaStream::fork own
// a driver stream and count as non-default streams of their context. A fuel-check stream is a
// default stream whose kernel launches are followed by the GPU fuel check.
#include "devbind/src/driver/safe/core/context.h"

namespace devbind::driver::safe {

class CudaStream {
public:
    Result<void> synchronize() const;
    Result<void> wait(const CudaEvent& event) const;
    Result<CudaEvent> record_event(std::optional<sys::CUevent_flags> flags = std::nullopt) const;
    // This stream waits for everything queued on `other` so far.
    Result<void> join(const CudaStream& other) const;
    // A new non-default stream that starts after everything queued here so far.
    Result<CountedRef<CudaStream>> fork() const;

    const CountedRef<CudaContext>& context() const noexcept { return context_; }
    sys::CUstream driver_stream() const noexcept { return driver_stream_; }
    bool fuel_check() const noexcept { return fuel_check_; }

    CudaStream(const CudaStream&) = delete;
    CudaStream& operator=(const CudaStream&) = delete;
    ~CudaStream();

private:
    friend class CountedRef<CudaStream>;
    friend class CudaContext;
    friend struct CudaStreamLayout;

    CudaStream(CountedRef<CudaContext> context, sys::CUstream driver_stream,
               bool fuel_check) noexcept;

    CountedRef<CudaContext> context_;
    sys::CUstream driver_stream_;
    bool fuel_check_;
};

} // namespace devbind::driver::safe
