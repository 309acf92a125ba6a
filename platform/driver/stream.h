#pragma once
// Streams and events. Work given to a stream runs at once (a synchronous device) unless the
// stream is deferred: then it waits in the stream's queue until something needs it done (a
// synchronisation, a read-back into host memory, an event wait reached in another stream).
#include "platform/driver/driver_types.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace standin {

struct Context;

using Work = std::function<void()>;

struct Stream {
    std::uintptr_t handle = 0;
    Context* context = nullptr;
    unsigned flags = 0;
    bool is_default = false; // the context's legacy stream, reached through handle 0
    bool deferred = false;
    std::deque<Work> queue;
    std::uint64_t submitted = 0; // items given to the stream so far
    std::uint64_t executed = 0;  // items run so far
    bool draining = false;
    // While capturing, work given to the stream is kept here instead of run.
    bool capturing = false;
    std::vector<Work> captured;

    bool blocking() const { return is_default || (flags & 1u) == 0; }
    bool idle() const { return queue.empty(); }
};

struct Event {
    std::uintptr_t handle = 0;
    Context* context = nullptr;
    unsigned flags = 0;
    bool recorded = false;
    // The latest recording: done once `stream` has run `sequence` items.
    std::uintptr_t stream = 0;
    std::uint64_t sequence = 0;
    std::uint64_t generation = 0; // recordings so far; a late run of an older one is ignored
    bool timed = false;           // the latest recording has run and taken its time
    std::chrono::steady_clock::time_point time{};

    bool timing_disabled() const { return (flags & 2u) != 0; }
};

} // namespace standin
