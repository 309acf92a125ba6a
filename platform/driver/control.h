#pragma once
// The control API of the stand-in driver. Tests reach it by opening the same file as the
// driver (dlopen("libcuda.so") with the stand-in's folder on LD_LIBRARY_PATH) and looking up
// these names; platform/driver/control_client.h does that. Every function is safe to call from
// any thread; none is an entry point of the driver, and none is traced.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Which calls of the entry point a fault hits.
enum qev_standin_fault_when {
    QEV_STANDIN_NTH_CALL = 0,   // only the nth matching call after the injection (1 = the next)
    QEV_STANDIN_EVERY_CALL = 1, // every matching call until the faults are cleared
};

// Which calls match.
enum qev_standin_fault_match {
    QEV_STANDIN_MATCH_ANY = 0,
    QEV_STANDIN_MATCH_STREAM = 1,        // calls with stream argument `handle` (0: the legacy one)
    QEV_STANDIN_MATCH_FUNCTION = 2,      // calls with function argument `handle`
    QEV_STANDIN_MATCH_FUNCTION_NAME = 3, // calls with a function argument of kernel `function_name`
};

struct qev_standin_fault {
    const char* entry_point;   // the entry point's exact name, e.g. "cuMemAlloc_v2"
    uint32_t code;             // the result the hit call returns; the call does nothing else
    uint32_t when;             // enum qev_standin_fault_when
    uint64_t nth;              // with QEV_STANDIN_NTH_CALL
    uint32_t match;            // enum qev_standin_fault_match
    const void* handle;        // with QEV_STANDIN_MATCH_STREAM or QEV_STANDIN_MATCH_FUNCTION
    const char* function_name; // with QEV_STANDIN_MATCH_FUNCTION_NAME
};

// One traced call. Its texts and bytes stay valid until the next qev_standin_trace_get, clear or
// reset.
struct qev_standin_call {
    const char* entry_point;
    uint32_t result;
    uint32_t injected;     // 1 when the result came from an injected fault
    const char* arguments; // e.g. "0x7ffd1234, 4096": integers in decimal, pointers in hex
    const char* detail;    // what went wrong, or the kernel/module/function named; "" if none
    // A kernel launch whose arguments were taken: their values one after the other, each at its
    // own size; otherwise no bytes.
    const unsigned char* launch_arguments;
    size_t launch_arguments_size;
};

struct qev_standin_counts {
    uint64_t allocations;
    uint64_t streams; // non-default streams
    uint64_t events;
    uint64_t modules;
    uint64_t contexts; // retains of primary contexts
    uint64_t device_bytes;
    uint64_t external_memories;
    uint64_t graphs;
    uint64_t graph_execs; // instantiated graphs
};

// Back to a fresh process: nothing initialised or alive, no faults, an empty trace, one device
// with default attributes, synchronous execution.
void qev_standin_reset(void);

// Arms a fault; gives 0, or -1 when the description is incomplete.
int qev_standin_inject_fault(const struct qev_standin_fault* fault);
void qev_standin_clear_faults(void);

size_t qev_standin_trace_size(void);
// Gives 0 and fills `call`, or -1 when `index` is past the end.
int qev_standin_trace_get(size_t index, struct qev_standin_call* call);
void qev_standin_trace_clear(void);
// Tracing is on after a reset; a long run may switch it off.
void qev_standin_trace_enable(int enabled);
// Calls not recorded because the trace was full.
uint64_t qev_standin_trace_dropped(void);

void qev_standin_live_counts(struct qev_standin_counts* counts);

// Device set-up; each gives 0, or -1 for an unknown device or attribute, or (device count)
// when a context exists already.
int qev_standin_set_device_count(int count);
int qev_standin_set_device_memory(int ordinal, uint64_t bytes);
int qev_standin_set_attribute(int ordinal, int attribute, int value);
int qev_standin_set_device_name(int ordinal, const char* name);

// Deferred execution: work waits in its stream until a synchronisation, a read-back or an
// event wait needs it. The default applies to streams made afterwards and to default streams
// of contexts retained afterwards; it starts, and a reset sets it back, as the environment
// variable QEV_STANDIN_DEFERRED says ("1": deferred; otherwise synchronous).
void qev_standin_set_deferred_default(int deferred);
// Sets one stream's mode (0: the current context's default stream); switching a deferred
// stream to synchronous runs what it holds. Gives 0, or -1 for an unknown stream.
int qev_standin_set_stream_deferred(const void* stream, int deferred);

// When set, ending a capture that recorded no work gives a null graph with success; off after
// a reset.
void qev_standin_set_empty_capture_gives_null_graph(int enabled);

// From now on, keeps a copy of the buffer that argument `argument` (0 first, a device pointer)
// of every launch of kernel `kernel` points at: the whole allocation that starts there, as the
// launch has left it. Gives 0, or -1 for a null name.
int qev_standin_keep_argument(const char* kernel, uint32_t argument);
// Copies up to `capacity` bytes of the `index`-th kept buffer (in the order the launches ran)
// into `out`; gives its size in bytes, or UINT64_MAX when `index` is past the end.
uint64_t qev_standin_kept_buffer(size_t index, void* out, uint64_t capacity);

// Worker threads for kernels (0: one per core). Results do not depend on it.
void qev_standin_set_kernel_threads(unsigned threads);

#ifdef __cplusplus
}
#endif
