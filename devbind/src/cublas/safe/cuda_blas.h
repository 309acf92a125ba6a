#pragma once
// One cuBLAS handle tied to one stream. The handle queues its work on the stream it holds a
// reference to, which keeps the stream, and through it the context, alive while the handle
// lives. Every cuBLAS call it makes is metered like any other (the entry-point layer's charge).
#include "devbind/src/cublas/result/cublas_error.h"
#include "devbind/src/driver/safe/core/stream.h"

namespace devbind::cublas::safe {

using driver::safe::CountedRef;
using driver::safe::CudaStream;
using result::CublasError;
using result::Result;

class CudaBlas {
public:
    // Takes over `stream`. A failure to make the stream's context current on this thread is
    // left in the context's sticky error rather than returned; a cuBLAS failure is returned,
    // with `stream` released.
    static Result<CudaBlas> new_(CountedRef<CudaStream> stream);

    // Takes over `stream` in place of the current one, then moves the handle onto it; after a
    // failure the new stream is held all the same.
    Result<void> set_stream(CountedRef<CudaStream> stream);
    // Whether the scalars of later calls are read from host or from device memory.
    Result<void> set_pointer_mode(sys::cublasPointerMode_t mode);
    Result<sys::cublasPointerMode_t> get_pointer_mode() const;

    sys::cublasHandle_t handle() const noexcept { return handle_; }
    const CudaStream& stream() const noexcept { return *stream_; }

    CudaBlas(CudaBlas&& other) noexcept
        : stream_(std::move(other.stream_)), handle_(std::exchange(other.handle_, nullptr)) {}
    CudaBlas& operator=(CudaBlas&&) = delete;
    CudaBlas(const CudaBlas&) = delete;
    CudaBlas& operator=(const CudaBlas&) = delete;
    // Destroys the handle, then lets go of the stream. A handle that cuBLAS cannot destroy is
    // an unrecoverable failure: it may still hold work on a stream that is about to go. It
    // unwinds out of the release like any other, and the stream is let go on the way.
    ~CudaBlas() noexcept(false);

private:
    CudaBlas(CountedRef<CudaStream> stream, sys::cublasHandle_t handle) noexcept
        : stream_(std::move(stream)), handle_(handle) {}

    CountedRef<CudaStream> stream_;
    sys::cublasHandle_t handle_;
};

} // namespace devbind::cublas::safe
