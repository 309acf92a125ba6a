/*
 * Holds the one State of the process and the rules for running work on its streams. Entry points
 * take the lock from state_mutex, get the State, resolve a thread's current context and a stream
 * of it, and hand work to submit, which runs it at once, records it for a capture or queues it.
 * Queued work runs when some drain reaches it, on the thread that drains. Objects name each other
 * mostly by handle, so a lookup can find that one has gone, while streams point straight at their
 * context and so must be dropped when it retires. reset_state swaps in a new State with a new
 * epoch.
 */
#include "platform/driver/device_state.h"

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace standin {

namespace {

// Handles look like addresses but point nowhere: clients never follow them, and a handle of
// the stand-in is easy to tell apart from a pointer in a trace.
constexpr std::uintptr_t kHandleBase = 0x51a0000000ull;

// Starts at 1 so that a thread's untouched record, whose epoch is 0, matches no State.
std::atomic<std::uint64_t> next_epoch{1};

// A reset cannot reach the records of other threads, so each record carries the epoch of the State
// it was set under and counts for nothing under a later one.
struct CurrentContext {
    std::uint64_t epoch = 0;
    std::uintptr_t context = 0;
};

thread_local CurrentContext current;

bool is_default_stream_handle(CUstream handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    return value == 0 || value == 1 || value == 2;
}

} // namespace

// The counter outlives a reset, so old values do not come back. The shift makes them multiples of
// 16: the first is 0x51a0000010, the next 0x51a0000020, and none can be mistaken for the stream
// handles 0, 1 and 2.
std::uintptr_t next_handle_value() {
    static std::atomic<std::uintptr_t> counter{0};
    return kHandleBase + (++counter << 4);
}

// QEV_STANDIN_DEFERRED=1 makes deferred execution the default from the start and after every
// reset, so that a whole test run shows any read of results that no synchronisation covers.
bool deferred_by_environment() {
    const char* value = std::getenv("QEV_STANDIN_DEFERRED");
    return value != nullptr && std::string_view(value) == "1";
}

State::State() : epoch(next_epoch++), deferred_by_default(deferred_by_environment()) {
    make_devices(1);
}

State::~State() {
    // Queued work may refer to what is being torn down; it never runs.
    streams.for_each([](Stream& stream) { stream.queue.clear(); });
}

// Each device keeps only the handle of its primary context; the registry owns the object. The
// context starts with no retains, so it exists but is not active.
void State::make_devices(int count) {
    devices.clear();
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        auto device = std::make_unique<Device>();
        set_default_attributes(device->attributes, ordinal);
        device->name = kDefaultDeviceName;
        device->total_memory = kDefaultDeviceMemory;
        auto context = std::make_unique<Context>();
        context->device = ordinal;
        device->primary_context = contexts.add(std::move(context));
        devices.push_back(std::move(device));
    }
}

Device* State::device(CUdevice ordinal) {
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= devices.size())
        return nullptr;
    return devices[ordinal].get();
}

// May give a context that is not active; current_context adds that check.
Context* State::current_context_or_null() {
    if (current.epoch != epoch)
        return nullptr;
    return contexts.find(current.context);
}

CUresult State::current_context(Context** context) {
    if (!initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    Context* found = current_context_or_null();
    if (!found || !found->active())
        return CUDA_ERROR_INVALID_CONTEXT;
    *context = found;
    return CUDA_SUCCESS;
}

void State::set_current_context(std::uintptr_t context) {
    current.epoch = epoch;
    current.context = context;
}

// The deferred setting is copied here, so changing deferred_by_default later affects only streams
// made afterwards.
std::uintptr_t State::make_stream(Context& context, unsigned flags, bool is_default) {
    auto stream = std::make_unique<Stream>();
    stream->context = &context;
    stream->flags = flags;
    stream->is_default = is_default;
    stream->deferred = deferred_by_default;
    return streams.add(std::move(stream));
}

// The default stream is made on first use. Its own registry handle is refused below, so callers
// reach it only through 0, 1 or 2.
CUresult State::resolve_stream(CUstream handle, Context& context, Stream** stream) {
    if (is_default_stream_handle(handle)) {
        if (!context.default_stream)
            context.default_stream = make_stream(context, 0, true);
        *stream = streams.find(context.default_stream);
        return CUDA_SUCCESS;
    }
    Stream* found = streams.find(handle);
    if (!found || found->is_default)
        return CUDA_ERROR_INVALID_HANDLE;
    if (found->context != &context)
        return CUDA_ERROR_INVALID_HANDLE;
    *stream = found;
    return CUDA_SUCCESS;
}

CUresult State::current_stream(CUstream handle, Context** context, Stream** stream) {
    if (const CUresult r = current_context(context))
        return r;
    return resolve_stream(handle, **context, stream);
}

// A non-default handle needs no current context here, only that the stream's own context is
// active.
CUresult State::resolve_any_stream(CUstream handle, Stream** stream) {
    if (!initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    if (is_default_stream_handle(handle)) {
        Context* context = nullptr;
        if (const CUresult r = current_context(&context))
            return r;
        return resolve_stream(handle, *context, stream);
    }
    Stream* found = streams.find(handle);
    if (!found || found->is_default || !found->context->active())
        return CUDA_ERROR_INVALID_HANDLE;
    *stream = found;
    return CUDA_SUCCESS;
}

// Both counters only grow, and an item's number is the value of `submitted` after it was added.
// Captured work gets no number of its own, so the caller receives that of the last real item.
std::uint64_t State::submit(Stream& stream, Work work) {
    if (stream.capturing) {
        // Runs when a graph made of the capture is launched; the stream has done nothing new.
        stream.captured.push_back(std::move(work));
        return stream.submitted;
    }
    if (!stream.deferred) {
        // Items may remain from a time when the stream was deferred; they must run before this
        // one.
        drain(stream);
        work();
        ++stream.submitted;
        ++stream.executed;
        return stream.submitted;
    }
    // The legacy stream and the blocking streams of a context wait for each other's earlier
    // work.
    auto order_after = [&](Stream& earlier) {
        if (&earlier == &stream || !earlier.blocking() || earlier.idle())
            return;
        // The wait keeps a handle and a count, not the reference: the other stream may be gone
        // when the wait runs, and work it receives later must not be waited for.
        const std::uintptr_t other = earlier.handle;
        const std::uint64_t upto = earlier.submitted;
        stream.queue.push_back([this, other, upto] { drain(other, upto); });
        // The wait is an item with its own number. With 4 submitted and one stream to wait for,
        // the wait becomes 5 and the work 6, and 6 is returned.
        ++stream.submitted;
    };
    // The default stream waits for every blocking stream of its context; a blocking stream waits
    // only for the default one.
    if (stream.is_default) {
        streams.for_each([&](Stream& other) {
            if (other.context == stream.context)
                order_after(other);
        });
    } else if (stream.blocking() && stream.context->default_stream) {
        order_after(*streams.find(stream.context->default_stream));
    }
    stream.queue.push_back(std::move(work));
    return ++stream.submitted;
}

// With 2 executed and 5 submitted, a sequence of 4 runs two items and leaves the last queued. The
// default sequence empties the queue.
void State::drain(Stream& stream, std::uint64_t sequence) {
    if (stream.draining)
        return; // a wait cycle; the real device would hang here
    stream.draining = true;
    while (!stream.queue.empty() && stream.executed < sequence) {
        // The item leaves the queue and is counted before it runs, because running it can come
        // back to this stream or add to its queue.
        Work work = std::move(stream.queue.front());
        stream.queue.pop_front();
        ++stream.executed;
        work();
    }
    stream.draining = false;
}

void State::drain(std::uintptr_t stream, std::uint64_t sequence) {
    if (Stream* found = streams.find(stream))
        drain(*found, sequence);
}

// Passes repeat until one finds every stream of the context idle, since an item could queue more
// on a stream already passed.
void State::drain_context(Context& context) {
    bool ran = true;
    while (ran) {
        ran = false;
        streams.for_each([&](Stream& stream) {
            if (stream.context == &context && !stream.idle()) {
                drain(stream);
                ran = true;
            }
        });
    }
}

std::uint64_t State::live_streams() const {
    std::uint64_t count = 0;
    streams.for_each([&](const Stream& stream) { count += stream.is_default ? 0 : 1; });
    return count;
}

// Adds up retains, not contexts: two retains of one and one of another give 3.
std::uint64_t State::context_retains() const {
    std::uint64_t count = 0;
    contexts.for_each([&](const Context& context) { count += context.retains; });
    return count;
}

std::uint64_t State::live_allocations() const {
    std::uint64_t count = 0;
    for (const auto& device : devices)
        count += device->memory.live_count();
    return count;
}

// Queued work runs first, while its streams and memory still exist. The context object stays
// registered for a later retain, so its fields are set back instead.
void State::retire(Context& context) {
    drain_context(context);
    auto drop = [&](auto& registry) {
        // Handles are gathered first so that nothing is removed while for_each walks the registry.
        std::vector<std::uintptr_t> handles;
        registry.for_each([&](auto& object) {
            if (object.context == &context)
                handles.push_back(object.handle);
        });
        for (const std::uintptr_t handle : handles)
            registry.take(handle);
    };
    // Functions are matched by their module's handle, so they go before the modules do.
    std::vector<std::uintptr_t> module_handles;
    modules.for_each([&](Module& module) {
        if (module.context == &context)
            module_handles.push_back(module.handle);
    });
    for (const std::uintptr_t module : module_handles) {
        std::vector<std::uintptr_t> function_handles;
        functions.for_each([&](Function& function) {
            if (function.module == module)
                function_handles.push_back(function.handle);
        });
        for (const std::uintptr_t function : function_handles)
            functions.take(function);
    }
    drop(modules);
    drop(external_memories);
    drop(events);
    drop(streams);
    // The default stream was dropped with the rest; a handle left here would keep resolve_stream
    // from making a new one.
    context.default_stream = 0;
    context.fault = CUDA_SUCCESS;
    context.flags = 0;
    devices[context.device]->memory.release_all_of(context);
}

// One allocation must hold the whole range; two neighbours that cover it together do not count.
bool State::device_range(CUdeviceptr address, std::size_t bytes, DeviceMemory::Use use) const {
    for (const auto& device : devices)
        if (device->memory.contains(address, bytes, use))
            return true;
    return false;
}

bool State::device_address(CUdeviceptr address, DeviceMemory::Use use) const {
    for (const auto& device : devices)
        if (device->memory.points_into(address, use))
            return true;
    return false;
}

// When nothing starts at `address`, the result is null and *allocation is left as it was.
DeviceMemory* State::memory_of_base(CUdeviceptr address, Allocation** allocation) {
    for (const auto& device : devices) {
        if (Allocation* found = device->memory.find_base(address)) {
            *allocation = found;
            return &device->memory;
        }
    }
    return nullptr;
}

// The lock and the state are made on first use and never destroyed: a process may end (exit
// from any thread, the budget's status 87 among them) while other threads are still inside an
// entry point, and they must find both as they were until the process is gone.
std::recursive_mutex& state_mutex() {
    static auto* const mutex = new std::recursive_mutex;
    return *mutex;
}

namespace {
// Gives the pointer itself by reference so that reset_state can replace it.
State*& state_slot() {
    static State* slot = new State;
    return slot;
}
} // namespace

// The reference dies with the next reset_state, so use it under the lock and do not keep it.
State& state() {
    return *state_slot();
}

// The new State is in place before the old one is destroyed. Its new epoch leaves every thread
// without a current context.
void reset_state() {
    std::lock_guard lock(state_mutex());
    delete std::exchange(state_slot(), new State);
}

} // namespace standin
