#pragma once
// A scope guard that, when it ends, synchronises a stream or records an event on a stream. It
// borrows both. A failure goes to the sticky error of the stream's context: the guard never
// fails. An empty guard (no stream, or no event) does nothing.
#include "devbind/src/driver/safe/core/event.h"
#include "devbind/src/driver/safe/core/stream.h"

namespace devbind::driver::safe {

class SyncOnDrop {
public:
    static SyncOnDrop synchronizing(const CudaStream* stream) noexcept {
        return SyncOnDrop(nullptr, stream);
    }
    static SyncOnDrop recording(const CudaEvent* event, const CudaStream& stream) noexcept {
        return SyncOnDrop(event, event != nullptr ? &stream : nullptr);
    }

    SyncOnDrop(const SyncOnDrop&) = delete;
    SyncOnDrop& operator=(const SyncOnDrop&) = delete;
    ~SyncOnDrop();

private:
    SyncOnDrop(const CudaEvent* event, const CudaStream* stream) noexcept
        : event_(event), stream_(stream) {}

    const CudaEvent* event_; // null: the synchronising form
    const CudaStream* stream_;
};

} // namespace devbind::driver::safe
