/*
 * Builds and destroys the handle together with its workspace, keeping one owner for the handle on
 * each path.
 */
#include "devbind/src/cublaslt/safe/cuda_blas_lt.h"

#include "devbind/src/cublaslt/result/operations.h"

namespace devbind::cublaslt::safe {

result::Result<CudaBlasLT> CudaBlasLT::new_(CountedRef<CudaStream> stream) {
    auto handle = result::create_handle();
    if (handle.is_err()) {
        return rt::Err{*handle.err()};
    }
    // Workspace::new_ consumes its stream, so it gets a clone and the original moves into the
    // object.
    auto workspace = Workspace::new_(stream.clone());
    if (workspace.is_err()) {
        // The handle would outlive the failure with no owner.
        static_cast<void>(result::destroy_handle(*handle.ok()));
        // Unwrapping the error does not return, so the code below has a workspace.
        std::move(workspace).unwrap();
    }
    return rt::Ok{CudaBlasLT(std::move(stream), std::move(*workspace.ok()), *handle.ok())};
}

CudaBlasLT::~CudaBlasLT() noexcept(false) {
    // Cleared before the destroy; a moved-from object holds null and skips it.
    sys::cublasLtHandle_t handle = std::exchange(handle_, nullptr);
    if (handle != nullptr) {
        if (auto destroyed = result::destroy_handle(handle); destroyed.is_err()) {
            std::move(destroyed).unwrap();
        }
    }
}

} // namespace devbind::cublaslt::safe
