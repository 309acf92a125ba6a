#pragma once
// The whole state of the stand-in device: devices, contexts, streams, events, modules and
// memory. Every entry point runs under one lock, so the state is only touched by one thread at
// a time; kernels run their blocks on worker threads that never touch it.
#include "platform/driver/device_attributes.h"
#include "platform/driver/device_memory.h"
#include "platform/driver/driver_types.h"
#include "platform/driver/external_memory.h"
#include "platform/driver/fault_injection.h"
#include "platform/driver/graph.h"
#include "platform/driver/handle_registry.h"
#include "platform/driver/kept_buffers.h"
#include "platform/driver/kernel_module.h"
#include "platform/driver/stream.h"
#include "platform/driver/trace.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct Device {
    Attributes attributes{};
    std::string name;
    std::uint64_t total_memory = 0;
    std::uintptr_t primary_context = 0;
    DeviceMemory memory;
};

struct Context {
    std::uintptr_t handle = 0;
    CUdevice device = 0;
    unsigned retains = 0; // a primary context is active while retained
    unsigned flags = 0;
    std::uintptr_t default_stream = 0;
    // A fault met while running queued work (a copy or kernel whose memory had gone); like
    // the real driver's sticky launch errors, every later synchronisation reports it.
    CUresult fault = CUDA_SUCCESS;

    bool active() const { return retains > 0; }
};

class State {
public:
    State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    const std::uint64_t epoch;
    bool initialized = false;
    bool deferred_by_default = false;
    std::vector<std::unique_ptr<Device>> devices;
    HandleRegistry<Context> contexts;
    HandleRegistry<Stream> streams;
    HandleRegistry<Event> events;
    HandleRegistry<Module> modules;
    HandleRegistry<Function> functions;
    HandleRegistry<ExternalMemory> external_memories;
    HandleRegistry<Graph> graphs;
    HandleRegistry<GraphExec> graph_execs;
    // An ended capture that recorded no work gives a null graph: lets tests reach a caller's
    // handling of a capture without a graph.
    bool empty_capture_gives_null_graph = false;
    Trace trace;
    FaultInjection faults;
    KeptBuffers kept_buffers;

    // Device count, made afresh with default attributes; only before any context exists.
    void make_devices(int count);

    Device* device(CUdevice ordinal);

    // The calling thread's current context: not initialised (3) before cuInit, invalid
    // context (201) when there is none or it is not active.
    CUresult current_context(Context** context);
    Context* current_context_or_null();
    void set_current_context(std::uintptr_t context);

    // Stream handles 0, 1 (legacy) and 2 (per thread) name the default stream of `context`.
    CUresult resolve_stream(CUstream handle, Context& context, Stream** stream);
    // The current context and a stream of it.
    CUresult current_stream(CUstream handle, Context** context, Stream** stream);
    // As above, but a non-default stream may belong to any active context.
    CUresult resolve_any_stream(CUstream handle, Stream** stream);

    // Runs `work` now, or queues it when the stream is deferred. Gives the item's sequence
    // number: the stream has done the item once `executed` reaches it.
    std::uint64_t submit(Stream& stream, Work work);
    // Runs the stream's queued items up to `sequence`.
    void drain(Stream& stream, std::uint64_t sequence = UINT64_MAX);
    void drain(std::uintptr_t stream, std::uint64_t sequence);
    void drain_context(Context& context);

    std::uint64_t live_streams() const; // default streams do not count
    std::uint64_t context_retains() const;
    std::uint64_t live_allocations() const;

    // Everything a context holds goes when its last retain does.
    void retire(Context& context);

    // Finds the allocation holding [address, address + bytes) on any device.
    bool device_range(CUdeviceptr address, std::size_t bytes,
                      DeviceMemory::Use use = DeviceMemory::Use::issue) const;
    bool device_address(CUdeviceptr address,
                        DeviceMemory::Use use = DeviceMemory::Use::issue) const;
    DeviceMemory* memory_of_base(CUdeviceptr address, Allocation** allocation);

    // Makes a stream of `context` and gives its handle.
    std::uintptr_t make_stream(Context& context, unsigned flags, bool is_default);
};

std::recursive_mutex& state_mutex();
State& state();
// Replaces the whole state with a fresh one: no device initialised, nothing alive.
void reset_state();

} // namespace standin
