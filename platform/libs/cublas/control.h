#pragma once
// The control API of the stand-in cuBLAS and cuBLASLt libraries, for tests: a trace of every
// call with its arguments, injected failure statuses, the count of live objects and the
// answer of the matmul heuristic. Each library has its own state; a test reaches the one the
// binding loaded by opening the same file (control_client.h). Plain C declarations.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QEV_BLAS_MAX_ARGUMENTS = 24 };

struct qev_blas_call {
    char entry_point[64];
    uint32_t argument_count;
    // Every argument widened to 64 bits: pointers as addresses, enumerations and integers
    // sign- or zero-extended as their type is.
    uint64_t arguments[QEV_BLAS_MAX_ARGUMENTS];
    // For the attribute setters: the value the caller pointed to (its first size bytes).
    uint64_t value;
    // The status returned (0 for entry points that return no status).
    uint32_t result;
};

// Clears the trace, the injected failures and the heuristic's answer; live objects stay.
void qev_blas_standin_reset(void);
// The nth call (1 = the next) of `entry_point` from now returns `status` without doing
// anything; nth 0: every call.
int qev_blas_standin_inject(const char* entry_point, uint32_t status, uint64_t nth);
size_t qev_blas_standin_trace_size(void);
int qev_blas_standin_trace_get(size_t index, struct qev_blas_call* call);
// Handles and descriptors made and not yet destroyed.
uint64_t qev_blas_standin_live(void);
// What cublasLtMatmulAlgoGetHeuristic answers: how many algorithms, and the record's state.
void qev_blas_standin_set_heuristic(int count, uint32_t state);

#ifdef __cplusplus
}
#endif
