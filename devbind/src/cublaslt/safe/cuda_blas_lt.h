#pragma once
// A cuBLASLt handle made for one stream, with its workspace. The handle is not tied to the
// stream by the library: the stream and the workspace are what a matmul on it is given.
#include "devbind/src/cublaslt/result/cublas_error.h"
#include "devbind/src/cublaslt/safe/workspace.h"

namespace devbind::cublaslt::safe {

class CudaBlasLT {
public:
    // Takes over `stream`. A failed handle creation is returned with `stream` released; a
    // workspace that cannot be made is an unrecoverable failure.
    static result::Result<CudaBlasLT> new_(CountedRef<CudaStream> stream);

    sys::cublasLtHandle_t handle() const noexcept { return handle_; }
    const Workspace& workspace() const noexcept { return workspace_; }
    const CudaStream& stream() const noexcept { return *stream_; }

    CudaBlasLT(CudaBlasLT&& other) noexcept
        : stream_(std::move(other.stream_)), workspace_(std::move(other.workspace_)),
          handle_(std::exchange(other.handle_, nullptr)) {}
    CudaBlasLT& operator=(CudaBlasLT&&) = delete;
    CudaBlasLT(const CudaBlasLT&) = delete;
    CudaBlasLT& operator=(const CudaBlasLT&) = delete;
    // Destroys the handle, then releases the workspace and the stream. A failed destroy is an
    // unrecoverable failure that unwinds out of the release; the workspace and the stream are
    // released on the way.
    ~CudaBlasLT() noexcept(false);

private:
    CudaBlasLT(CountedRef<CudaStream> stream, Workspace workspace,
               sys::cublasLtHandle_t handle) noexcept
        : stream_(std::move(stream)), workspace_(std::move(workspace)), handle_(handle) {}

    // Declared in this order so that the workspace goes before the stream.
    CountedRef<CudaStream> stream_;
    Workspace workspace_;
    sys::cublasLtHandle_t handle_;
};

} // namespace devbind::cublaslt::safe
