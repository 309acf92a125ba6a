#pragma once
// A typed device buffer: `len` elements of T in device memory, tied to the stream it was made
// on. It owns its memory, a reference to that stream and, when the context tracks events, a
// read and a write event (both or neither) that order its users on different streams.
//
// The layout is shared with the host, whose Challenge record holds buffers of this form.
// Buffers are made by alloc() below and the stream operations of buffer_ops.h; a buffer is
// never copied implicitly, only by clone() there, which makes a second device buffer.
#include "devbind/src/driver/result/memory.h"
#include "devbind/src/driver/safe/buffer_memory.h"
#include "devbind/src/driver/safe/core/event.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "devbind/src/driver/safe/device_memory.h"
#include "devbind/src/driver/sys/types.h"
#include "host-interface/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace devbind::driver::safe {

class LaunchArgs;
template <class T>
class CudaSlice;

// A buffer of n elements on `stream` whose contents are undefined. With memory tracking on, the
// allocation is first held against the context's limit (status 82 above it) and then
// accounted; with event tracking on, it gets its read and write events.
template <class T>
Result<CudaSlice<T>> alloc(const CudaStream& stream, std::uint64_t n,
                           rt::Location where = rt::Location::current());

template <class T>
class CudaSlice {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as raw bytes");

public:
    CudaSlice(CudaSlice&& other) noexcept
        : stream_(std::move(other.stream_)), device_ptr_(std::exchange(other.device_ptr_, 0)),
          len_(std::exchange(other.len_, 0)), read_event_(std::move(other.read_event_)),
          write_event_(std::move(other.write_event_)) {}

    CudaSlice& operator=(CudaSlice&& other) noexcept {
        if (this != &other) {
            release();
            stream_ = std::move(other.stream_);
            device_ptr_ = std::exchange(other.device_ptr_, 0);
            len_ = std::exchange(other.len_, 0);
            read_event_ = std::move(other.read_event_);
            write_event_ = std::move(other.write_event_);
        }
        return *this;
    }

    CudaSlice(const CudaSlice&) = delete;
    CudaSlice& operator=(const CudaSlice&) = delete;

    ~CudaSlice() { release(); }

    const CudaStream& stream() const noexcept { return *stream_; }
    sys::CUdeviceptr device_ptr() const noexcept { return device_ptr_; }
    std::uint64_t len() const noexcept { return len_; }
    // Cannot overflow: the allocation checked it.
    std::uint64_t num_bytes() const noexcept { return len_ * sizeof(T); }
    // Empty when the buffer was made without event tracking.
    const CudaEvent& read_event() const noexcept { return read_event_; }
    const CudaEvent& write_event() const noexcept { return write_event_; }

private:
    template <class U>
    friend Result<CudaSlice<U>> alloc(const CudaStream&, std::uint64_t, rt::Location);
    friend class LaunchArgs;
    friend struct CudaSliceLayout;

    CudaSlice(const CudaStream& stream, sys::CUdeviceptr device_ptr, std::uint64_t len) noexcept
        : stream_(CountedRef<CudaStream>::share(stream)), device_ptr_(device_ptr), len_(len) {}

    // The stream waits for the buffer's last users, then frees it in stream order; the
    // accounting, the events and the stream reference follow, in that order. Never fails:
    // driver errors go to the context's sticky error.
    void release() noexcept {
        if (!stream_) {
            return;
        }
        const CudaStream& stream = *stream_;
        for (const CudaEvent* event : {&read_event_, &write_event_}) {
            if (*event) {
                if (auto waited = stream.wait(*event); waited.is_err()) {
                    stream.context()->record_error(*waited.err());
                }
            }
        }
        free_memory(stream.context()->is_memory_tracking());
        { CudaEvent released(std::move(read_event_)); }
        { CudaEvent released(std::move(write_event_)); }
        stream_.reset();
    }

    // Gives back a buffer that its allocation could not complete: it has no events yet, and
    // only what the allocation accounted is unaccounted.
    void release_unfinished(bool accounted) noexcept {
        free_memory(accounted);
        stream_.reset();
    }

    void free_memory(bool unaccount) noexcept {
        const CudaStream& stream = *stream_;
        if (auto freed = free_buffer_memory(stream, device_ptr_); freed.is_err()) {
            stream.context()->record_error(*freed.err());
        }
        if (unaccount) {
            unaccount_device_memory(*stream.context(), num_bytes());
        }
    }

    CountedRef<CudaStream> stream_;
    sys::CUdeviceptr device_ptr_;
    std::uint64_t len_;
    CudaEvent read_event_;
    CudaEvent write_event_;
};

// The host reads and writes buffers of every element type in the same 56 bytes.
struct CudaSliceLayout {
    template <class T>
    static constexpr bool matches_host() {
        using S = CudaSlice<T>;
        using H = QevCudaSlice;
        return std::is_standard_layout_v<S> && sizeof(S) == sizeof(H) && alignof(S) == alignof(H) &&
               offsetof(S, stream_) == offsetof(H, stream) &&
               offsetof(S, device_ptr_) == offsetof(H, device_ptr) &&
               offsetof(S, len_) == offsetof(H, len) &&
               offsetof(S, read_event_) == offsetof(H, read_event) &&
               offsetof(S, write_event_) == offsetof(H, write_event);
    }
};
static_assert(CudaSliceLayout::matches_host<std::uint8_t>());
static_assert(CudaSliceLayout::matches_host<std::uint32_t>());
static_assert(CudaSliceLayout::matches_host<std::uint64_t>());
static_assert(CudaSliceLayout::matches_host<float>());

template <class T>
Result<CudaSlice<T>> alloc(const CudaStream& stream, std::uint64_t n, rt::Location where) {
    CudaContext& context = *stream.context();
    const std::uint64_t bytes = device_bytes<T>(n, where);
    enforce_device_memory_limit(context, bytes);
    if (auto bound = context.bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    auto allocated = context.async_alloc_supported()
                         ? result::malloc_async(stream.driver_stream(), bytes)
                         : result::malloc_sync(bytes);
    if (allocated.is_err()) {
        return rt::Err{*allocated.err()};
    }
    const bool accounted = context.is_memory_tracking();
    if (accounted) {
        account_device_memory(context, bytes);
    }
    CudaSlice<T> buffer(stream, *allocated.ok(), n);
    if (context.is_event_tracking()) {
        auto read_event = context.new_event();
        if (read_event.is_err()) {
            buffer.release_unfinished(accounted);
            return rt::Err{*read_event.err()};
        }
        auto write_event = context.new_event();
        if (write_event.is_err()) {
            { CudaEvent released(std::move(*read_event.ok())); }
            buffer.release_unfinished(accounted);
            return rt::Err{*write_event.err()};
        }
        buffer.read_event_ = std::move(*read_event.ok());
        buffer.write_event_ = std::move(*write_event.ok());
    }
    return rt::Ok{std::move(buffer)};
}

} // namespace devbind::driver::safe
