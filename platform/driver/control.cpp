// The control API (control.h).
#include "platform/driver/control.h"

#include "platform/driver/device_state.h"
#include "platform/driver/kernel_pool.h"

#include <algorithm>
#include <cstring>

// C linkage keeps the names unmangled and default visibility exports them even from a build that
// hides symbols; dlsym needs both to find them.
#define QEV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using standin::state;
using standin::state_mutex;

// The texts of the last call read from the trace.
struct TraceReadout {
    std::string arguments;
    std::string detail;
};

// One instance serves all callers, and each successful qev_standin_trace_get overwrites it, which
// is why the texts it hands out last only until the next one.
TraceReadout& readout() {
    static TraceReadout texts;
    return texts;
}

} // namespace

QEV_STANDIN_EXPORT void qev_standin_reset(void) {
    std::lock_guard lock(state_mutex());
    standin::reset_state();
    // The kernel pool is not part of the state that reset_state covers, so its thread count is put
    // back separately.
    standin::kernel_pool().set_threads(0);
}

QEV_STANDIN_EXPORT int qev_standin_inject_fault(const qev_standin_fault* fault) {
    std::lock_guard lock(state_mutex());
    // A null description is turned down before it is dereferenced; one that `arm` refuses gives
    // the same -1.
    return fault && state().faults.arm(*fault) ? 0 : -1;
}

QEV_STANDIN_EXPORT void qev_standin_clear_faults(void) {
    std::lock_guard lock(state_mutex());
    state().faults.clear();
}

QEV_STANDIN_EXPORT size_t qev_standin_trace_size(void) {
    std::lock_guard lock(state_mutex());
    return state().trace.size();
}

QEV_STANDIN_EXPORT int qev_standin_trace_get(size_t index, qev_standin_call* call) {
    std::lock_guard lock(state_mutex());
    const standin::Trace& trace = state().trace;
    // Checked before anything is written, so a failed call leaves both `call` and the texts of the
    // previous readout as they were.
    if (!call || index >= trace.size())
        return -1;
    const standin::TraceEntry& entry = trace.at(index);
    // The texts are copied into the static readout first, because the pointers stored below must
    // stay valid after this function returns.
    readout().arguments = trace.arguments(index);
    readout().detail = entry.detail;
    call->entry_point = entry.entry_point;
    call->result = entry.result;
    call->injected = entry.injected ? 1 : 0;
    call->arguments = readout().arguments.c_str();
    call->detail = readout().detail.c_str();
    // Unlike the texts, these bytes are not copied: the pointer leads into the trace entry itself
    // and is good only while that entry exists.
    call->launch_arguments = entry.launch_arguments.data();
    call->launch_arguments_size = entry.launch_arguments.size();
    return 0;
}

QEV_STANDIN_EXPORT void qev_standin_trace_clear(void) {
    std::lock_guard lock(state_mutex());
    state().trace.clear();
}

QEV_STANDIN_EXPORT void qev_standin_trace_enable(int enabled) {
    std::lock_guard lock(state_mutex());
    state().trace.set_enabled(enabled != 0);
}

QEV_STANDIN_EXPORT uint64_t qev_standin_trace_dropped(void) {
    std::lock_guard lock(state_mutex());
    return state().trace.dropped();
}

QEV_STANDIN_EXPORT void qev_standin_live_counts(qev_standin_counts* counts) {
    std::lock_guard lock(state_mutex());
    if (!counts)
        return;
    const standin::State& s = state();
    counts->allocations = s.live_allocations();
    counts->streams = s.live_streams();
    counts->events = s.events.size();
    counts->modules = s.modules.size();
    counts->contexts = s.context_retains();
    counts->external_memories = s.external_memories.size();
    counts->graphs = s.graphs.size();
    counts->graph_execs = s.graph_execs.size();
    // The sum runs over all devices, and the caller's struct may hold anything, so it starts from
    // zero here.
    counts->device_bytes = 0;
    for (const auto& device : s.devices)
        counts->device_bytes += device->memory.bytes_in_use();
}

QEV_STANDIN_EXPORT int qev_standin_set_device_count(int count) {
    std::lock_guard lock(state_mutex());
    // Zero devices is a valid set-up. A retained context blocks the change, so a test sets the
    // count before the code under test retains one.
    if (count < 0 || count > 16 || state().context_retains() != 0)
        return -1;
    state().make_devices(count);
    return 0;
}

QEV_STANDIN_EXPORT int qev_standin_set_device_memory(int ordinal, uint64_t bytes) {
    std::lock_guard lock(state_mutex());
    standin::Device* device = state().device(ordinal);
    if (!device)
        return -1;
    // Only the reported total changes; nothing already allocated is released.
    device->total_memory = bytes;
    return 0;
}

QEV_STANDIN_EXPORT int qev_standin_set_attribute(int ordinal, int attribute, int value) {
    std::lock_guard lock(state_mutex());
    standin::Device* device = state().device(ordinal);
    // The number is used directly as an index into the device's attributes, so an unknown one has
    // to be refused first.
    if (!device || !standin::known_attribute(attribute))
        return -1;
    device->attributes[attribute] = value;
    return 0;
}

QEV_STANDIN_EXPORT int qev_standin_set_device_name(int ordinal, const char* name) {
    std::lock_guard lock(state_mutex());
    standin::Device* device = state().device(ordinal);
    if (!device || !name)
        return -1;
    device->name = name;
    return 0;
}

QEV_STANDIN_EXPORT void qev_standin_set_deferred_default(int deferred) {
    std::lock_guard lock(state_mutex());
    state().deferred_by_default = deferred != 0;
}

QEV_STANDIN_EXPORT int qev_standin_set_stream_deferred(const void* stream, int deferred) {
    std::lock_guard lock(state_mutex());
    standin::Stream* found = nullptr;
    // The C interface takes a const pointer, while a CUstream is a pointer to non-const; the cast
    // only makes the handle fit the lookup.
    auto* handle = static_cast<CUstream>(const_cast<void*>(stream));
    if (state().resolve_any_stream(handle, &found) != CUDA_SUCCESS)
        return -1;
    // The switch and the drain happen under one hold of the mutex, so no other call that takes it
    // can come between them.
    found->deferred = deferred != 0;
    if (!found->deferred)
        state().drain(*found);
    return 0;
}

QEV_STANDIN_EXPORT void qev_standin_set_empty_capture_gives_null_graph(int enabled) {
    std::lock_guard lock(state_mutex());
    state().empty_capture_gives_null_graph = enabled != 0;
}

QEV_STANDIN_EXPORT int qev_standin_keep_argument(const char* kernel, uint32_t argument) {
    std::lock_guard lock(state_mutex());
    if (!kernel)
        return -1;
    state().kept_buffers.keep(kernel, argument);
    return 0;
}

QEV_STANDIN_EXPORT uint64_t qev_standin_kept_buffer(size_t index, void* out, uint64_t capacity) {
    std::lock_guard lock(state_mutex());
    const standin::KeptBuffers& kept = state().kept_buffers;
    // Zero could be a real size, so the end of the list is marked by UINT64_MAX.
    if (index >= kept.size())
        return UINT64_MAX;
    const std::vector<unsigned char>& bytes = kept.at(index);
    // Nothing is copied when either size is 0, so `out` may be null with capacity 0. The full size
    // is returned even if less was copied: a 4096-byte buffer read with capacity 100 copies 100
    // bytes and gives 4096.
    if (const std::uint64_t copied = std::min<std::uint64_t>(bytes.size(), capacity); copied != 0)
        std::memcpy(out, bytes.data(), copied);
    return bytes.size();
}

QEV_STANDIN_EXPORT void qev_standin_set_kernel_threads(unsigned threads) {
    // The one call here that does not take the state mutex; it reaches only the kernel pool.
    standin::kernel_pool().set_threads(threads);
}
