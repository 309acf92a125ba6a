#pragma once
// The metering runtime's internal interface: what instrumented code calls and touches.
#include <cstdint>

#include "metering/counters.h"

extern "C" {
// Per-thread accumulators fed by every instrumented block; initial-exec so that a block's
// charge is a plain thread-pointer-relative add and xor.
extern thread_local std::int64_t __thread_local_fuel_used
    __attribute__((tls_model("initial-exec")));
extern thread_local std::uint64_t __thread_local_runtime_signature
    __attribute__((tls_model("initial-exec")));

// Flushes the calling thread's accumulators; called once at every normal exit of a metered
// routine. Ends the process with status 87 when the budget goes below zero.
void __commit_tls();

// Charges `amount` (at least 1) against the budget; called only by __commit_tls.
void __check_fuel(std::int64_t amount);
}

// A routine whose own blocks charge nothing (its callees still do).
#define QEV_METER_FREE __attribute__((annotate("qev.meter.free")))
