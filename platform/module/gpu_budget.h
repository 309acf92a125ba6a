#pragma once
/* The development module's GPU-side fuel budget, as the tests and the stand-in host set and
 * read it. They reach these through the same loaded module file the driver loaded, so they
 * see the state that finalize_kernel charges. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh budget of `fuel` units; also clears an earlier exhaustion and the check counts. */
void qev_module_set_gpu_budget(uint64_t fuel);

/* Fuel left; 0 once exhausted. */
uint64_t qev_module_gpu_budget_remaining(void);

/* How many checks finalize_kernel has run since the budget was last set, and the amount the
 * latest of them was handed. */
uint64_t qev_module_gpu_checks(void);
uint64_t qev_module_last_gpu_fuel(void);

#ifdef __cplusplus
}
#endif
