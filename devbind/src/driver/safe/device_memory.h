#pragma once
// The device-memory limit and the accounting of tracked device allocations. Header-only, so
// that it is expanded, and metered, with the buffer operations that use it.
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/rt_sig_fuel.h"
#include "rt/panic.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace devbind::driver::safe {

// The byte size of n elements of T. A size that does not fit in 64 bits is an unrecoverable
// failure: a wrapped size would make a buffer shorter than its length says.
template <class T>
std::uint64_t device_bytes(std::uint64_t n, rt::Location where) {
    std::uint64_t bytes;
    if (__builtin_mul_overflow(n, std::uint64_t{sizeof(T)}, &bytes)) {
        rt::panic("device buffer size overflows 64 bits", where);
    }
    return bytes;
}

// Ends the process with status 82, silently and before any driver call, when tracking is on
// with a limit and `bytes` more would take the context's tracked bytes above it. A sum that
// overflows is above every limit.
inline void enforce_device_memory_limit(CudaContext& context, std::uint64_t bytes) {
    if (!context.is_memory_tracking()) {
        return;
    }
    const std::uint64_t limit = context.device_memory_limit();
    if (limit == 0) {
        return;
    }
    std::uint64_t total;
    bool above;
    {
        auto in_use = context.device_memory_in_use().read();
        above = __builtin_add_overflow(*in_use, bytes, &total) || total > limit;
    }
    if (above) {
        std::exit(82);
    }
}

inline void account_device_memory(CudaContext& context, std::uint64_t bytes) {
    *context.device_memory_in_use().write() += bytes;
    RTSigFuel::add_device_memory_used(bytes);
}

// Gives back at most what the context has accounted: buffers made while tracking was off may
// be released after it was switched on, and a count that wrapped below zero would end every
// later allocation at the limit.
inline void unaccount_device_memory(CudaContext& context, std::uint64_t bytes) {
    std::uint64_t removed;
    {
        auto in_use = context.device_memory_in_use().write();
        removed = std::min(*in_use, bytes);
        *in_use -= removed;
    }
    if (removed != 0) {
        RTSigFuel::remove_device_memory_used(removed);
    }
}

} // namespace devbind::driver::safe
