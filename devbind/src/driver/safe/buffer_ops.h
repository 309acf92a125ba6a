#pragma once
// The stream operations that make, fill and copy device buffers, and the event rules that
// order them on several streams. Templates, so that every package that uses them expands and
// meters them.
//
// Event rules: an operation that reads buffer B on stream S first lets S wait for B's write
// event, and one that writes B waits for B's read and then its write event; those waits are
// made only in multi-stream mode, where another stream may still be using B. After queuing its
// work the operation records B's read (or write) event on S whenever B has events. A failed
// wait or recording does not stop the operation: it goes to the sticky error of S's context.
#include "devbind/src/driver/result/memory.h"
#include "devbind/src/driver/safe/core/sync_on_drop.h"
#include "devbind/src/driver/safe/device_memory.h"
#include "devbind/src/driver/safe/slice.h"
#include "devbind/src/driver/sys/entry_points.h"
#include "rt/panic.h"

#include <cstdint>
#include <span>
#include <vector>

namespace devbind::driver::safe {

namespace buffer_detail {

inline void wait_or_record_error(const CudaStream& stream, const CudaEvent& event) {
    if (event) {
        if (auto waited = stream.wait(event); waited.is_err()) {
            stream.context()->record_error(*waited.err());
        }
    }
}

template <class T>
void wait_to_read(const CudaStream& stream, const CudaSlice<T>& buffer) {
    if (buffer.stream().context()->is_in_multi_stream_mode()) {
        wait_or_record_error(stream, buffer.write_event());
    }
}

template <class T>
void wait_to_write(const CudaStream& stream, const CudaSlice<T>& buffer) {
    if (buffer.stream().context()->is_in_multi_stream_mode()) {
        wait_or_record_error(stream, buffer.read_event());
        wait_or_record_error(stream, buffer.write_event());
    }
}

// Records `event` on `stream` when the guard ends, if there is an event: a buffer made
// without event tracking has none.
inline SyncOnDrop record_when_done(const CudaEvent* event, const CudaStream& stream) {
    return SyncOnDrop::recording(event != nullptr && *event ? event : nullptr, stream);
}

// A new buffer of n elements on `stream` whose first contents `queue_write(buffer)` queues
// there, under the write-access rules; when `source` is given, the write reads it as well. A
// failed write gives the new buffer back and returns the write's error.
template <class T, class QueueWrite>
Result<CudaSlice<T>> make_written(const CudaStream& stream, std::uint64_t n,
                                  const CudaSlice<T>* source, rt::Location where,
                                  QueueWrite&& queue_write) {
    auto made = alloc<T>(stream, n, where);
    if (made.is_err()) {
        return made;
    }
    Result<void> written = rt::Ok{};
    {
        CudaSlice<T>& buffer = *made.ok();
        if (buffer.len() < n) {
            rt::panic("assertion failed: dst.len() >= src.len()", where);
        }
        if (source != nullptr) {
            wait_to_read(stream, *source);
        }
        wait_to_write(stream, buffer);
        // Guards end in reverse order: the new buffer's write event first, then the source's
        // read event.
        const SyncOnDrop read =
            record_when_done(source != nullptr ? &source->read_event() : nullptr, stream);
        const SyncOnDrop recorded = record_when_done(&buffer.write_event(), stream);
        written = queue_write(buffer);
    }
    if (written.is_err()) {
        return rt::Err{*written.err()};
    }
    return made;
}

} // namespace buffer_detail

// A buffer of n elements on `stream`, every byte 0.
template <class T>
Result<CudaSlice<T>> alloc_zeros(const CudaStream& stream, std::uint64_t n,
                                 rt::Location where = rt::Location::current()) {
    return buffer_detail::make_written<T>(
        stream, n, nullptr, where, [&](const CudaSlice<T>& buffer) {
            return result::memset_d8_async(buffer.device_ptr(), 0, buffer.num_bytes(),
                                           stream.driver_stream());
        });
}

// A new buffer on `stream` holding a copy of `host`. Returns once the driver has taken the
// bytes, so the caller may reuse `host` at once.
template <class T>
Result<CudaSlice<T>> memcpy_stod(const CudaStream& stream, std::span<const T> host,
                                 rt::Location where = rt::Location::current()) {
    return buffer_detail::make_written<T>(
        stream, host.size(), nullptr, where, [&](const CudaSlice<T>& buffer) {
            return result::to_result(sys::loaded::cuMemcpyHtoDAsync_v2(
                buffer.device_ptr(), host.data(), host.size_bytes(), stream.driver_stream()));
        });
}

template <class T>
Result<CudaSlice<T>> memcpy_stod(const CudaStream& stream, const std::vector<T>& host,
                                 rt::Location where = rt::Location::current()) {
    return memcpy_stod(stream, std::span<const T>(host), where);
}

// A new host vector holding a copy of `buffer`. The download into ordinary host memory returns
// only when the data has arrived, so the vector can be read at once.
template <class T>
Result<std::vector<T>> memcpy_dtov(const CudaStream& stream, const CudaSlice<T>& buffer,
                                   rt::Location where = rt::Location::current()) {
    std::vector<T> host;
    if (buffer.len() > host.max_size()) {
        rt::panic("capacity overflow", where);
    }
    host.resize(buffer.len());
    Result<void> copied = rt::Ok{};
    {
        buffer_detail::wait_to_read(stream, buffer);
        const SyncOnDrop read = buffer_detail::record_when_done(&buffer.read_event(), stream);
        copied = result::to_result(sys::loaded::cuMemcpyDtoHAsync_v2(
            host.data(), buffer.device_ptr(), buffer.num_bytes(), stream.driver_stream()));
    }
    if (copied.is_err()) {
        return rt::Err{*copied.err()};
    }
    return rt::Ok{std::move(host)};
}

// A new buffer on `stream` (not necessarily the source's) holding a copy of `source`.
template <class T>
Result<CudaSlice<T>> clone_dtod(const CudaStream& stream, const CudaSlice<T>& source,
                                rt::Location where = rt::Location::current()) {
    return buffer_detail::make_written<T>(
        stream, source.len(), &source, where, [&](const CudaSlice<T>& copy) {
            return result::memcpy_dtod_async(copy.device_ptr(), source.device_ptr(),
                                             source.num_bytes(), stream.driver_stream());
        });
}

// A second buffer with the same contents, on the source's own stream. A driver failure here
// is an unrecoverable failure.
template <class T>
CudaSlice<T> clone(const CudaSlice<T>& source, rt::Location where = rt::Location::current()) {
    return clone_dtod(source.stream(), source, where).unwrap(where);
}

} // namespace devbind::driver::safe
