#include "devbind/src/cublas/safe/cuda_blas.h"

#include "devbind/src/cublas/result/operations.h"
#include "devbind/src/cublas/sys/entry_points.h"
#include "rt/result.h"

namespace devbind::cublas::safe {

Result<CudaBlas> CudaBlas::new_(CountedRef<CudaStream> stream) {
    const driver::safe::CudaContext& context = *stream->context();
    // The handle is made on whatever context is current; when binding fails, the failure waits
    // in the sticky error for the context's next checking operation.
    if (auto bound = context.bind_to_thread(); bound.is_err()) {
        context.record_error(*bound.err());
    }
    auto handle = result::create_handle();
    if (handle.is_err()) {
        return rt::Err{*handle.err()};
    }
    if (auto bound = result::set_stream(*handle.ok(), stream->driver_stream()); bound.is_err()) {
        // A handle that cannot be bound is of no use to anyone: it goes, and the binding's
        // failure is the one reported.
        static_cast<void>(result::destroy_handle(*handle.ok()));
        return rt::Err{*bound.err()};
    }
    CudaBlas blas(std::move(stream), *handle.ok());
    return rt::Ok{std::move(blas)};
}

Result<void> CudaBlas::set_stream(CountedRef<CudaStream> stream) {
    stream_ = std::move(stream);
    return result::set_stream(handle_, stream_->driver_stream());
}

Result<void> CudaBlas::set_pointer_mode(sys::cublasPointerMode_t mode) {
    return result::status_result(sys::loaded::cublasSetPointerMode_v2(handle_, mode));
}

Result<sys::cublasPointerMode_t> CudaBlas::get_pointer_mode() const {
    sys::cublasPointerMode_t mode{};
    const sys::cublasStatus_t status = sys::loaded::cublasGetPointerMode_v2(handle_, &mode);
    return result::status_result(status, mode);
}

CudaBlas::~CudaBlas() noexcept(false) {
    sys::cublasHandle_t handle = std::exchange(handle_, nullptr);
    if (handle != nullptr) {
        if (auto destroyed = result::destroy_handle(handle); destroyed.is_err()) {
            std::move(destroyed).unwrap(rt::Location{"devbind/src/cublas/safe", 85, 55});
        }
    }
    stream_.reset();
}

} // namespace devbind::cublas::safe
