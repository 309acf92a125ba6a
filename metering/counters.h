#pragma once
/* The metering counters the host reads (and, for the budget, sets) by name: plain 8-byte data
 * symbols. Every update from the plug-in is a single relaxed atomic operation on them. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int64_t __fuel_remaining;              /* budget left; status 87 once below zero */
extern uint64_t __runtime_signature;          /* xor of every flushed thread signature */
extern int64_t __curr_memory_usage;           /* host bytes held, per metered sites */
extern int64_t __max_memory_usage;            /* maximum of the above before each allocation */
extern uint64_t __total_memory_usage;         /* sum of allocations and positive resizes */
extern uint64_t __devbind_fuel_used;          /* GPU-library fuel not yet checked on the GPU */
extern uint64_t __devbind_runtime_signature;  /* xor of GPU-library call constants */
extern uint64_t __devbind_device_memory_used; /* tracked device bytes */
extern uint64_t __devbind_host_memory_used;   /* the binding's host-memory counter */

#ifdef __cplusplus
}
#endif
