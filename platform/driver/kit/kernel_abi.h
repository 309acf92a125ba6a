#pragma once
// The binary contract between the stand-in driver and a module of CPU kernels. A module is a
// shared library; each kernel is one exported descriptor named "qev_kernel_<name>", and the
// module as a whole is recognised by its exported "qev_kernel_abi_version".
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEV_KERNEL_ABI_VERSION 1u
#define QEV_KERNEL_SYMBOL_PREFIX "qev_kernel_"
#define QEV_KERNEL_ABI_SYMBOL "qev_kernel_abi_version"

struct qev_kernel_dim3 {
    uint32_t x, y, z;
};

// Services the driver lends to a running kernel.
struct qev_kernel_services {
    void* runtime;
    // Runs body(user, begin, end) over [0, count) in chunks of `grain` items on the driver's
    // worker threads and returns when every chunk has run. The chunking depends only on
    // count and grain, never on the number of threads.
    void (*parallel_for)(void* runtime, uint64_t count, uint64_t grain,
                         void (*body)(void* user, uint64_t begin, uint64_t end), void* user);
};

struct qev_kernel_launch {
    struct qev_kernel_dim3 grid;
    struct qev_kernel_dim3 block;
    uint32_t dynamic_shared_bytes;
    // params[i] points at the driver's copy of the i-th argument's value.
    void* const* params;
    const struct qev_kernel_services* services;
};

enum qev_kernel_param_kind {
    // A value of `size` bytes copied at launch.
    QEV_KERNEL_PARAM_SCALAR = 0,
    // A device address (8 bytes); the driver checks it lies inside a live allocation.
    QEV_KERNEL_PARAM_DEVICE_POINTER = 1,
};

struct qev_kernel_param {
    uint32_t kind;
    uint32_t size;
    uint32_t align;
};

struct qev_kernel_descriptor {
    uint32_t abi_version;
    const char* name;
    uint32_t param_count;
    const struct qev_kernel_param* params;
    void (*run)(const struct qev_kernel_launch* launch);
};

#ifdef __cplusplus
}
#endif
