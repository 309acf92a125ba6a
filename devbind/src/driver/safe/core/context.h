#pragma once
// One device's primary context, held for as long as a counted reference to its block exists.
// The host makes it and hands references over, so every field sits at the byte the host
// interface fixes. Besides the driver context it carries what the rest of the binding keys on:
// the sticky error, the count of non-default streams, the event- and memory-tracking switches
// with the device-memory limit and byte counts, and stream-ordered allocation support.
//
// Most operations begin with the context check: a driver error that a release stored instead of
// returning is taken and returned, once. Those that need the driver's current context bind it
// to the calling thread first (the check included).
#include "devbind/src/driver/result/context.h"
#include "devbind/src/driver/result/device.h"
#include "devbind/src/driver/result/event.h"
#include "devbind/src/driver/result/module.h"
#include "devbind/src/driver/result/stream.h"
#include "devbind/src/driver/safe/core/ptx.h"
#include "devbind/src/driver/safe/counted.h"
#include "devbind/src/driver/safe/rw_lock.h"
#include "devbind/src/driver/sys/types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace devbind::driver::safe {

class CudaEvent;
class CudaModule;
class CudaStream;

using result::DriverError;
using result::Result;

class CudaContext {
public:
    static Result<CountedRef<CudaContext>> new_(std::size_t ordinal);
    static Result<int> device_count();

    Result<std::string> name() const;
    Result<sys::CUuuid> uuid() const;
    Result<int> attribute(sys::CUdevice_attribute attribute) const;

    Result<void> bind_to_thread() const;
    Result<void> check_err() const;
    Result<void> synchronize() const;
    Result<void> set_blocking_synchronize() const;
    Result<void> set_flags(std::uint32_t flags) const;

    bool is_in_multi_stream_mode() const noexcept;
    bool is_event_tracking() const noexcept;
    void enable_event_tracking() noexcept;
    void disable_event_tracking() noexcept;
    // The first call wins: a later one changes neither the switch nor the limit (0 = none).
    void enable_memory_tracking(std::uint64_t limit) noexcept;
    bool is_memory_tracking() const noexcept;
    std::uint64_t device_memory_limit() const noexcept;
    bool async_alloc_supported() const noexcept { return async_alloc_supported_; }
    RwLock<std::uint64_t>& device_memory_in_use() noexcept { return device_memory_in_use_; }
    std::uint64_t get_host_memory_usage() const;

    Result<CudaEvent> new_event(std::optional<sys::CUevent_flags> flags = std::nullopt) const;
    CountedRef<CudaStream> default_stream() const;
    CountedRef<CudaStream> fuel_check_stream() const;
    Result<CountedRef<CudaStream>> new_stream() const;
    Result<CountedRef<CudaModule>> load_module(Ptx ptx) const;

    // Stores a driver error that cannot be returned where it happened; the latest one wins and
    // the next context check returns it.
    void record_error(DriverError error) const noexcept;
    // The bind of a release: a pending code stays pending and skips the bind, and a failure of
    // the bind is stored, so that the release goes on.
    void bind_for_release() const noexcept;

    sys::CUcontext driver_context() const noexcept { return driver_context_; }
    sys::CUdevice device() const noexcept { return device_; }
    std::size_t ordinal() const noexcept { return ordinal_; }

    // Context equality: the same block, or the same device, driver context and ordinal.
    friend bool operator==(const CudaContext& a, const CudaContext& b) noexcept;

    CudaContext(const CudaContext&) = delete;
    CudaContext& operator=(const CudaContext&) = delete;
    ~CudaContext();

private:
    friend class CountedRef<CudaContext>;
    friend class CudaStream;
    friend class CudaEvent;
    friend class CudaModule;
    friend struct CudaContextLayout;

    CudaContext(sys::CUcontext driver_context, std::size_t ordinal, sys::CUdevice device,
                bool async_alloc_supported) noexcept;

    // The bind's two driver calls, without the context check.
    Result<void> make_current() const;
    Result<CountedRef<CudaStream>> make_stream() const;

    sys::CUcontext driver_context_;
    std::uint64_t ordinal_;
    mutable std::atomic<std::uint64_t> stream_count_;
    std::atomic<std::uint64_t> device_memory_limit_;
    RwLock<std::uint64_t> device_memory_in_use_;
    RwLock<std::uint64_t> host_memory_in_use_;
    sys::CUdevice device_;
    mutable std::atomic<std::uint32_t> sticky_error_;
    // Switched without synchronising with allocations on other threads; atomic only so that
    // the switch is not a data race.
    std::atomic<bool> event_tracking_;
    std::atomic<bool> memory_tracking_;
    bool async_alloc_supported_;
};

} // namespace devbind::driver::safe
