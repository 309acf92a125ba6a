#pragma once
// The metering runtime's internal interface: what instrumented code calls and touches. None of
// it is exported from the plug-in.
#include "metering/counters.h"

#include <cstdint>

#define QEV_METERING_INTERNAL __attribute__((visibility("hidden")))

extern "C" {
// Per-thread accumulators fed by every instrumented block; initial-exec so that a block's
// charge is a plain thread-pointer-relative add and xor. constinit: no dynamic initialisation,
// so C++ code reads them directly rather than through a thread-local wrapper call.
QEV_METERING_INTERNAL extern constinit thread_local std::int64_t __thread_local_fuel_used
    __attribute__((tls_model("initial-exec")));
QEV_METERING_INTERNAL extern constinit thread_local std::uint64_t __thread_local_runtime_signature
    __attribute__((tls_model("initial-exec")));

// Flushes the calling thread's accumulators; called once at every normal exit of a metered
// routine. Ends the process with status 87 when the budget goes below zero.
QEV_METERING_INTERNAL void __commit_tls() noexcept;

// Charges `amount` (at least 1) against the budget; called only by __commit_tls.
QEV_METERING_INTERNAL void __check_fuel(std::int64_t amount) noexcept;
}

// A routine whose own blocks charge nothing (its callees still do); it still flushes.
#define QEV_METER_FREE __attribute__((annotate("qev.meter.free")))
