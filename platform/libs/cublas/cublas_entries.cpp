// The stand-in cuBLAS library: every entry point of the binding's list is exported, recording
// its call; those the binding's owning objects use behave as cuBLAS does on the CPU, every
// other one answers "not supported".
#include "devbind/src/cublas/result/status_text.h"
#include "devbind/src/cublas/sys/types.h"
#include "platform/libs/cublas/standin_state.h"

#include <vector>

using namespace devbind::cublas::sys;
using standin_blas::Call;
using standin_blas::done;

namespace {

// What a cublasHandle_t made by cublasCreate_v2 points to. The defaults are what the getters
// answer until a setter has run. cublasSgemm_v2 consults neither field.
struct Handle {
    cudaStream_t stream = nullptr;
    cublasPointerMode_t pointer_mode = CUBLAS_POINTER_MODE_HOST;
};

// Looks the address up in the live set first, so a handle that is not in the set yields null
// without being dereferenced. The callers turn that null into CUBLAS_STATUS_NOT_INITIALIZED.
Handle* live_handle(cublasHandle_t handle) {
    return standin_blas::is_live(handle) ? reinterpret_cast<Handle*>(handle) : nullptr;
}

// Enters the code in the latest trace entry and hands the same code back. Status returns go
// through here because begin_call leaves the entry's result at zero, which would read as success
// if a failing path skipped this step.
cublasStatus_t status(std::uint32_t code, std::uint64_t value = 0) {
    return static_cast<cublasStatus_t>(done(code, value));
}

// Element (row, column) of op(M) for a column-major M with leading dimension ld.
float element(const float* m, int ld, cublasOperation_t op, int row, int column) {
    // With ld = 4, element (1, 2) is m[1 + 2 * 4] = m[9] untransposed and m[2 + 1 * 4] = m[6]
    // transposed. The cast keeps the product with ld from being computed in int.
    return op == CUBLAS_OP_N ? m[row + static_cast<long>(column) * ld]
                             : m[column + static_cast<long>(row) * ld];
}

// The view's data() is returned as a C string, so the names behind status_name must be
// null-terminated and outlive the call.
const char* status_text(cublasStatus_t code) {
    const auto name = devbind::cublas::result::status_name(code);
    return name ? name->data() : "CUBLAS_STATUS_UNKNOWN";
}

} // namespace

extern "C" {

cublasStatus_t cublasCreate_v2(cublasHandle_t* handle) {
    // An injected status ends the call before any behaviour, so *handle stays unwritten. The
    // optional is tested for presence, not value: an injected 0 also returns here.
    if (auto injected = Call{"cublasCreate_v2"}(handle)) {
        return status(*injected);
    }
    auto* made = new Handle;
    standin_blas::add_live(made);
    *handle = reinterpret_cast<cublasHandle_t>(made);
    return status(CUBLAS_STATUS_SUCCESS);
}

cublasStatus_t cublasDestroy_v2(cublasHandle_t handle) {
    if (auto injected = Call{"cublasDestroy_v2"}(handle)) {
        return status(*injected);
    }
    // Removal comes before the delete and decides whether it happens: a second destroy of the same
    // handle finds nothing in the set and returns an error instead of freeing twice.
    if (!standin_blas::remove_live(handle)) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    delete reinterpret_cast<Handle*>(handle);
    return status(CUBLAS_STATUS_SUCCESS);
}

cublasStatus_t cublasSetStream_v2(cublasHandle_t handle, cudaStream_t stream) {
    if (auto injected = Call{"cublasSetStream_v2"}(handle, stream)) {
        return status(*injected);
    }
    Handle* live = live_handle(handle);
    if (live == nullptr) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    live->stream = stream;
    return status(CUBLAS_STATUS_SUCCESS);
}

cublasStatus_t cublasGetStream_v2(cublasHandle_t handle, cudaStream_t* stream) {
    if (auto injected = Call{"cublasGetStream_v2"}(handle, stream)) {
        return status(*injected);
    }
    // *stream is written only once the handle has proved live; on an error the caller's variable
    // keeps its value.
    Handle* live = live_handle(handle);
    if (live == nullptr) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    *stream = live->stream;
    return status(CUBLAS_STATUS_SUCCESS);
}

cublasStatus_t cublasSetPointerMode_v2(cublasHandle_t handle, cublasPointerMode_t mode) {
    if (auto injected = Call{"cublasSetPointerMode_v2"}(handle, mode)) {
        return status(*injected);
    }
    Handle* live = live_handle(handle);
    if (live == nullptr) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    // Checked after the handle, so a dead handle with a bad mode reports NOT_INITIALIZED. A
    // rejected mode leaves the earlier one in place.
    if (mode != CUBLAS_POINTER_MODE_HOST && mode != CUBLAS_POINTER_MODE_DEVICE) {
        return status(CUBLAS_STATUS_INVALID_VALUE);
    }
    live->pointer_mode = mode;
    return status(CUBLAS_STATUS_SUCCESS);
}

cublasStatus_t cublasGetPointerMode_v2(cublasHandle_t handle, cublasPointerMode_t* mode) {
    if (auto injected = Call{"cublasGetPointerMode_v2"}(handle, mode)) {
        return status(*injected);
    }
    Handle* live = live_handle(handle);
    if (live == nullptr) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    *mode = live->pointer_mode;
    return status(CUBLAS_STATUS_SUCCESS);
}

// C = alpha op(A) op(B) + beta C, column-major, computed at once on the calling thread (the
// stand-in driver's device memory is host memory). The scalars are read where the handle's
// pointer mode says; both modes are host addresses here.
cublasStatus_t cublasSgemm_v2(cublasHandle_t handle, cublasOperation_t transa,
                              cublasOperation_t transb, int m, int n, int k, const float* alpha,
                              const float* A, int lda, const float* B, int ldb, const float* beta,
                              float* C, int ldc) {
    if (auto injected = Call{"cublasSgemm_v2"}(handle, transa, transb, m, n, k, alpha, A, lda, B,
                                               ldb, beta, C, ldc)) {
        return status(*injected);
    }
    if (live_handle(handle) == nullptr) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    const auto op_ok = [](cublasOperation_t op) { return op == CUBLAS_OP_N || op == CUBLAS_OP_T; };
    // ldc must be at least m, and at least 1 even when m is 0.
    if (m < 0 || n < 0 || k < 0 || !op_ok(transa) || !op_ok(transb) || ldc < (m > 1 ? m : 1) ||
        lda < 1 || ldb < 1) {
        return status(CUBLAS_STATUS_INVALID_VALUE);
    }
    // With m or n equal to 0 the body never runs, so alpha, beta and C are not read. With k equal
    // to 0 the sum stays 0 and C is just scaled by beta.
    for (int column = 0; column < n; ++column) {
        for (int row = 0; row < m; ++row) {
            float sum = 0;
            for (int i = 0; i < k; ++i) {
                sum += element(A, lda, transa, row, i) * element(B, ldb, transb, i, column);
            }
            float& c = C[row + static_cast<long>(column) * ldc];
            // A zero beta must not read C into the result: C may be uninitialised, and 0 times a
            // NaN or infinity would be NaN.
            c = *alpha * sum + (*beta == 0 ? 0 : *beta * c);
        }
    }
    return status(CUBLAS_STATUS_SUCCESS);
}

const char* cublasGetStatusName(cublasStatus_t code) {
    // The function returns text, so an injected status has nowhere to go and is dropped; the call
    // is still traced, and end_call closes its entry with 0.
    static_cast<void>(Call{"cublasGetStatusName"}(code));
    standin_blas::end_call(0);
    return status_text(code);
}

const char* cublasGetStatusString(cublasStatus_t code) {
    static_cast<void>(Call{"cublasGetStatusString"}(code));
    standin_blas::end_call(0);
    return status_text(code);
}

} // extern "C"
