/* The bytes the host and the plug-in agree on. Both sides include this header; every size and
 * offset is pinned here so that a change on either side fails to compile instead of corrupting
 * the other's objects.
 *
 * Further sections are added beside the ones below. */
#ifndef QEV_HOST_INTERFACE_H
#define QEV_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QEV_STATIC_ASSERT(cond, what) static_assert(cond, what)
#define QEV_ALIGNOF(type) alignof(type)
#define QEV_NOEXCEPT noexcept
extern "C" {
#else
#define QEV_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#define QEV_ALIGNOF(type) _Alignof(type)
#define QEV_NOEXCEPT
#endif

/* ---- Driver handles ---------------------------------------------------------------------- */

/* A reader-writer lock: both sides take it with the same protocol (devbind's RawRwLock). */
typedef struct QevRwLock {
    uint32_t state;
    uint32_t writer_wake;
    uint8_t poisoned;
    uint8_t padding[7];
} QevRwLock;

/* The object of a counted context block. The atomic fields are accessed atomically by both
 * sides; their plain integer types here only fix the bytes. */
typedef struct QevCudaContext {
    void* driver_context;
    uint64_t ordinal;
    uint64_t stream_count;
    uint64_t device_memory_limit;
    QevRwLock device_memory_lock;
    uint64_t device_memory_in_use;
    QevRwLock host_memory_lock;
    uint64_t host_memory_in_use;
    int32_t device;
    uint32_t sticky_error;
    uint8_t event_tracking;
    uint8_t memory_tracking;
    uint8_t async_alloc_supported;
    uint8_t padding[5];
} QevCudaContext;

/* A counted block: strong count, weak count (1 while the block lives), then the object. A
 * counted reference crosses the interface as the block's address. */
typedef struct QevCudaContextBlock {
    uint64_t strong;
    uint64_t weak;
    QevCudaContext object;
} QevCudaContextBlock;

typedef struct QevCudaStream {
    QevCudaContextBlock* context;
    void* driver_stream; /* null: the legacy default stream */
    uint8_t fuel_check;
    uint8_t padding[7];
} QevCudaStream;

typedef struct QevCudaStreamBlock {
    uint64_t strong;
    uint64_t weak;
    QevCudaStream object;
} QevCudaStreamBlock;

typedef struct QevCudaModule {
    QevCudaContextBlock* context;
    void* driver_module;
} QevCudaModule;

typedef struct QevCudaModuleBlock {
    uint64_t strong;
    uint64_t weak;
    QevCudaModule object;
} QevCudaModuleBlock;

/* An event owned by one holder (not in a shared block); a null context means no event. */
typedef struct QevCudaEvent {
    QevCudaContextBlock* context;
    void* driver_event;
} QevCudaEvent;

QEV_STATIC_ASSERT(sizeof(void*) == 8, "the interface is defined for 64-bit targets");

QEV_STATIC_ASSERT(sizeof(QevRwLock) == 16, "QevRwLock size");
QEV_STATIC_ASSERT(offsetof(QevRwLock, state) == 0, "QevRwLock.state");
QEV_STATIC_ASSERT(offsetof(QevRwLock, writer_wake) == 4, "QevRwLock.writer_wake");
QEV_STATIC_ASSERT(offsetof(QevRwLock, poisoned) == 8, "QevRwLock.poisoned");

QEV_STATIC_ASSERT(sizeof(QevCudaContext) == 96, "QevCudaContext size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevCudaContext) == 8, "QevCudaContext alignment");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, driver_context) == 0, "driver_context");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, ordinal) == 8, "ordinal");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, stream_count) == 16, "stream_count");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, device_memory_limit) == 24, "device_memory_limit");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, device_memory_lock) == 32, "device_memory_lock");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, device_memory_lock.writer_wake) == 36,
                  "device_memory_lock.writer_wake");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, device_memory_lock.poisoned) == 40,
                  "device_memory_lock.poisoned");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, device_memory_in_use) == 48, "device_memory_in_use");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, host_memory_lock) == 56, "host_memory_lock");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, host_memory_lock.writer_wake) == 60,
                  "host_memory_lock.writer_wake");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, host_memory_lock.poisoned) == 64,
                  "host_memory_lock.poisoned");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, host_memory_in_use) == 72, "host_memory_in_use");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, device) == 80, "device");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, sticky_error) == 84, "sticky_error");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, event_tracking) == 88, "event_tracking");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, memory_tracking) == 89, "memory_tracking");
QEV_STATIC_ASSERT(offsetof(QevCudaContext, async_alloc_supported) == 90, "async_alloc_supported");

QEV_STATIC_ASSERT(sizeof(QevCudaContextBlock) == 112, "QevCudaContextBlock size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevCudaContextBlock) == 8, "QevCudaContextBlock alignment");
QEV_STATIC_ASSERT(offsetof(QevCudaContextBlock, strong) == 0, "context block strong count");
QEV_STATIC_ASSERT(offsetof(QevCudaContextBlock, weak) == 8, "context block weak count");
QEV_STATIC_ASSERT(offsetof(QevCudaContextBlock, object) == 16, "context block object");

QEV_STATIC_ASSERT(sizeof(QevCudaStream) == 24, "QevCudaStream size");
QEV_STATIC_ASSERT(offsetof(QevCudaStream, context) == 0, "stream context");
QEV_STATIC_ASSERT(offsetof(QevCudaStream, driver_stream) == 8, "stream driver_stream");
QEV_STATIC_ASSERT(offsetof(QevCudaStream, fuel_check) == 16, "stream fuel_check");

QEV_STATIC_ASSERT(sizeof(QevCudaStreamBlock) == 40, "QevCudaStreamBlock size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevCudaStreamBlock) == 8, "QevCudaStreamBlock alignment");
QEV_STATIC_ASSERT(offsetof(QevCudaStreamBlock, strong) == 0, "stream block strong count");
QEV_STATIC_ASSERT(offsetof(QevCudaStreamBlock, weak) == 8, "stream block weak count");
QEV_STATIC_ASSERT(offsetof(QevCudaStreamBlock, object) == 16, "stream block object");

QEV_STATIC_ASSERT(sizeof(QevCudaModule) == 16, "QevCudaModule size");
QEV_STATIC_ASSERT(offsetof(QevCudaModule, context) == 0, "module context");
QEV_STATIC_ASSERT(offsetof(QevCudaModule, driver_module) == 8, "module driver_module");

QEV_STATIC_ASSERT(sizeof(QevCudaModuleBlock) == 32, "QevCudaModuleBlock size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevCudaModuleBlock) == 8, "QevCudaModuleBlock alignment");
QEV_STATIC_ASSERT(offsetof(QevCudaModuleBlock, strong) == 0, "module block strong count");
QEV_STATIC_ASSERT(offsetof(QevCudaModuleBlock, weak) == 8, "module block weak count");
QEV_STATIC_ASSERT(offsetof(QevCudaModuleBlock, object) == 16, "module block object");

QEV_STATIC_ASSERT(sizeof(QevCudaEvent) == 16, "QevCudaEvent size");
QEV_STATIC_ASSERT(offsetof(QevCudaEvent, context) == 0, "event context");
QEV_STATIC_ASSERT(offsetof(QevCudaEvent, driver_event) == 8, "event driver_event");

/* ---- Device buffers ---------------------------------------------------------------------- */

/* A typed device buffer (the Challenge record holds six). Its events are both present or both
 * absent (null context). */
typedef struct QevCudaSlice {
    QevCudaStreamBlock* stream; /* counted reference: the stream the buffer was made on */
    uint64_t device_ptr;
    uint64_t len; /* elements, not bytes */
    QevCudaEvent read_event;
    QevCudaEvent write_event;
} QevCudaSlice;

QEV_STATIC_ASSERT(sizeof(QevCudaSlice) == 56, "QevCudaSlice size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevCudaSlice) == 8, "QevCudaSlice alignment");
QEV_STATIC_ASSERT(offsetof(QevCudaSlice, stream) == 0, "slice stream");
QEV_STATIC_ASSERT(offsetof(QevCudaSlice, device_ptr) == 8, "slice device_ptr");
QEV_STATIC_ASSERT(offsetof(QevCudaSlice, len) == 16, "slice len");
QEV_STATIC_ASSERT(offsetof(QevCudaSlice, read_event) == 24, "slice read_event");
QEV_STATIC_ASSERT(offsetof(QevCudaSlice, write_event) == 40, "slice write_event");

/* ---- The Challenge record ------------------------------------------------------------------ */

/* One hypergraph instance, made by instance generation and lent to the plug-in. The slices hold
 * signed 32-bit integers; each keeps a reference to the stream the instance was made on. */
typedef struct QevChallenge {
    QevCudaSlice d_hyperedge_sizes;   /* num_hyperedges */
    QevCudaSlice d_hyperedge_offsets; /* num_hyperedges + 1 */
    QevCudaSlice d_hyperedge_nodes;   /* total_connections */
    QevCudaSlice d_node_degrees;      /* the generated node count, num_nodes or more */
    QevCudaSlice d_node_offsets;      /* num_nodes + 1 */
    QevCudaSlice d_node_hyperedges;   /* total_connections */
    uint8_t seed[32];
    uint32_t num_hyperedges;
    uint32_t num_nodes;
    uint32_t num_parts;
    uint32_t max_part_size;
    uint32_t total_connections;
    uint32_t baseline_connectivity_metric;
} QevChallenge;

QEV_STATIC_ASSERT(sizeof(QevChallenge) == 392, "QevChallenge size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevChallenge) == 8, "QevChallenge alignment");
QEV_STATIC_ASSERT(offsetof(QevChallenge, d_hyperedge_sizes) == 0, "d_hyperedge_sizes");
QEV_STATIC_ASSERT(offsetof(QevChallenge, d_hyperedge_offsets) == 56, "d_hyperedge_offsets");
QEV_STATIC_ASSERT(offsetof(QevChallenge, d_hyperedge_nodes) == 112, "d_hyperedge_nodes");
QEV_STATIC_ASSERT(offsetof(QevChallenge, d_node_degrees) == 168, "d_node_degrees");
QEV_STATIC_ASSERT(offsetof(QevChallenge, d_node_offsets) == 224, "d_node_offsets");
QEV_STATIC_ASSERT(offsetof(QevChallenge, d_node_hyperedges) == 280, "d_node_hyperedges");
QEV_STATIC_ASSERT(offsetof(QevChallenge, seed) == 336, "seed");
QEV_STATIC_ASSERT(offsetof(QevChallenge, num_hyperedges) == 368, "num_hyperedges");
QEV_STATIC_ASSERT(offsetof(QevChallenge, num_nodes) == 372, "num_nodes");
QEV_STATIC_ASSERT(offsetof(QevChallenge, num_parts) == 376, "num_parts");
QEV_STATIC_ASSERT(offsetof(QevChallenge, max_part_size) == 380, "max_part_size");
QEV_STATIC_ASSERT(offsetof(QevChallenge, total_connections) == 384, "total_connections");
QEV_STATIC_ASSERT(offsetof(QevChallenge, baseline_connectivity_metric) == 388,
                  "baseline_connectivity_metric");

/* ---- The Solution record ------------------------------------------------------------------- */

/* The answer to one challenge: one part index per node, in node order, as a growable vector of
 * three words. Its storage (from the shared allocator, alignment 4) belongs to whoever built the
 * record; a callee only borrows it. An empty vector has capacity 0 and owns no storage. */
typedef struct QevSolution {
    uint64_t capacity; /* elements */
    uint32_t* partition;
    uint64_t length; /* elements */
} QevSolution;

QEV_STATIC_ASSERT(sizeof(QevSolution) == 24, "QevSolution size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevSolution) == 8, "QevSolution alignment");
QEV_STATIC_ASSERT(offsetof(QevSolution, capacity) == 0, "QevSolution.capacity");
QEV_STATIC_ASSERT(offsetof(QevSolution, partition) == 8, "QevSolution.partition");
QEV_STATIC_ASSERT(offsetof(QevSolution, length) == 16, "QevSolution.length");

/* ---- Failure values ---------------------------------------------------------------------- */

/* Bytes kept alive by the record that gave them; not NUL-terminated. */
typedef struct QevText {
    const uint8_t* data;
    uint64_t length;
} QevText;

typedef struct QevErrorChain QevErrorChain;

/* What can be done with an ErrorChain, whichever side made it. Only `release` ends its life
 * (with every cause); the texts and causes it gives stay valid until then. */
typedef struct QevErrorChainTable {
    void (*release)(QevErrorChain* error);
    QevText (*message)(const QevErrorChain* error);
    const QevErrorChain* (*cause)(const QevErrorChain* error); /* null: no further cause */
} QevErrorChainTable;

/* Only the first word is shared; the rest belongs to whoever made the record. */
struct QevErrorChain {
    const QevErrorChainTable* table;
};

QEV_STATIC_ASSERT(sizeof(QevText) == 16, "QevText size");
QEV_STATIC_ASSERT(offsetof(QevText, data) == 0, "QevText.data");
QEV_STATIC_ASSERT(offsetof(QevText, length) == 8, "QevText.length");

QEV_STATIC_ASSERT(sizeof(QevErrorChainTable) == 24, "QevErrorChainTable size");
QEV_STATIC_ASSERT(offsetof(QevErrorChainTable, release) == 0, "QevErrorChainTable.release");
QEV_STATIC_ASSERT(offsetof(QevErrorChainTable, message) == 8, "QevErrorChainTable.message");
QEV_STATIC_ASSERT(offsetof(QevErrorChainTable, cause) == 16, "QevErrorChainTable.cause");

QEV_STATIC_ASSERT(sizeof(QevErrorChain) == 8, "QevErrorChain size");
QEV_STATIC_ASSERT(offsetof(QevErrorChain, table) == 0, "QevErrorChain.table");

/* ---- The exported functions and their argument forms -------------------------------------- */

/* The vendor's device-properties record, 1032 bytes in its published layout (devbind's
 * runtime::sys::cudaDeviceProp names every field). The plug-in reads only maxThreadsPerBlock. */
typedef struct QevDeviceProp {
    uint64_t fields_before_max_threads_per_block[40];
    int32_t maxThreadsPerBlock;
    int32_t fields_after_max_threads_per_block[177];
} QevDeviceProp;

/* The capacity word that says there is no hyperparameter text. */
#define QEV_NO_HYPERPARAMETERS (UINT64_C(1) << 63)

/* The optional hyperparameter text. The record is lent; the text buffer, from the shared
 * allocator, is handed over: the plug-in releases it with its capacity and alignment 1. Only
 * the first `length` bytes are text. */
typedef struct QevHyperparameters {
    uint64_t capacity;
    uint8_t* data;
    uint64_t length;
} QevHyperparameters;

/* The table of the save-solution callable, lent with its context pointer. The plug-in uses only
 * `call`: it returns null or an ErrorChain that the caller then owns. */
typedef struct QevSaveSolutionTable {
    void (*release)(void* context);
    uint64_t size;      /* of the context's object */
    uint64_t alignment; /* of the context's object */
    QevErrorChain* (*call_once)(void* context, const QevSolution* solution);
    QevErrorChain* (*call_mut)(void* context, const QevSolution* solution);
    QevErrorChain* (*call)(void* context, const QevSolution* solution);
} QevSaveSolutionTable;

/* Solves one challenge. `module` and `stream` are counted references handed over; everything
 * else is lent. Returns null for success, otherwise an ErrorChain that the caller owns. */
typedef QevErrorChain* QevEntryPoint(const QevChallenge* challenge, void* save_solution_context,
                                     const QevSaveSolutionTable* save_solution_table,
                                     const QevHyperparameters* hyperparameters,
                                     QevCudaModuleBlock* module, QevCudaStreamBlock* stream,
                                     const QevDeviceProp* prop);
/* Prints the solver's help text. A failure inside it ends the process. */
typedef void QevHelp(void) QEV_NOEXCEPT;

QevEntryPoint entry_point;
QevHelp help;

QEV_STATIC_ASSERT(sizeof(QevDeviceProp) == 1032, "QevDeviceProp size");
QEV_STATIC_ASSERT(QEV_ALIGNOF(QevDeviceProp) == 8, "QevDeviceProp alignment");
QEV_STATIC_ASSERT(offsetof(QevDeviceProp, maxThreadsPerBlock) == 320,
                  "QevDeviceProp.maxThreadsPerBlock");

QEV_STATIC_ASSERT(sizeof(QevHyperparameters) == 24, "QevHyperparameters size");
QEV_STATIC_ASSERT(offsetof(QevHyperparameters, capacity) == 0, "QevHyperparameters.capacity");
QEV_STATIC_ASSERT(offsetof(QevHyperparameters, data) == 8, "QevHyperparameters.data");
QEV_STATIC_ASSERT(offsetof(QevHyperparameters, length) == 16, "QevHyperparameters.length");

QEV_STATIC_ASSERT(sizeof(QevSaveSolutionTable) == 48, "QevSaveSolutionTable size");
QEV_STATIC_ASSERT(offsetof(QevSaveSolutionTable, release) == 0, "QevSaveSolutionTable.release");
QEV_STATIC_ASSERT(offsetof(QevSaveSolutionTable, size) == 8, "QevSaveSolutionTable.size");
QEV_STATIC_ASSERT(offsetof(QevSaveSolutionTable, alignment) == 16,
                  "QevSaveSolutionTable.alignment");
QEV_STATIC_ASSERT(offsetof(QevSaveSolutionTable, call_once) == 24,
                  "QevSaveSolutionTable.call_once");
QEV_STATIC_ASSERT(offsetof(QevSaveSolutionTable, call_mut) == 32, "QevSaveSolutionTable.call_mut");
QEV_STATIC_ASSERT(offsetof(QevSaveSolutionTable, call) == 40, "QevSaveSolutionTable.call");

/* ---- The metering counters ------------------------------------------------------------------ */

/* The nine counters the plug-in exports, 8 bytes each, as (type, name): the host reads them,
 * and may set the budget, by name. The budget starts at 10000; the signature at a fixed
 * non-zero value of the build; the others at 0. */
#define QEV_FOR_EACH_COUNTER(X)                                                                    \
    X(int64_t, __fuel_remaining)                                                                   \
    X(uint64_t, __runtime_signature)                                                               \
    X(int64_t, __curr_memory_usage)                                                                \
    X(int64_t, __max_memory_usage)                                                                 \
    X(uint64_t, __total_memory_usage)                                                              \
    X(uint64_t, __devbind_fuel_used)                                                               \
    X(uint64_t, __devbind_runtime_signature)                                                       \
    X(uint64_t, __devbind_device_memory_used)                                                      \
    X(uint64_t, __devbind_host_memory_used)

#define QEV_COUNTER_IS_ONE_WORD(type, name) QEV_STATIC_ASSERT(sizeof(type) == 8, #name);
QEV_FOR_EACH_COUNTER(QEV_COUNTER_IS_ONE_WORD)
#undef QEV_COUNTER_IS_ONE_WORD

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QEV_HOST_INTERFACE_H */
