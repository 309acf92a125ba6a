/* The bytes the host and the plug-in agree on. Both sides include this header; every size and
 * offset is pinned here so that a change on either side fails to compile instead of corrupting
 * the other's objects.
 *
 * Further sections (the Challenge record) are added beside the ones below. */
#ifndef QEV_HOST_INTERFACE_H
#define QEV_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QEV_STATIC_ASSERT(cond, what) static_assert(cond, what)
#define QEV_ALIGNOF(type) alignof(type)
extern "C" {
#else
#define QEV_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#define QEV_ALIGNOF(type) _Alignof(type)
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QEV_HOST_INTERFACE_H */
