#include "devbind/src/cublaslt/safe/workspace.h"

namespace devbind::cublaslt::safe {

driver::result::Result<Workspace> Workspace::new_(CountedRef<CudaStream> stream) {
    const driver::safe::CudaContext& context = *stream->context();
    if (auto bound = context.bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    auto major = context.attribute(driver::sys::CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR);
    if (major.is_err()) {
        return rt::Err{*major.err()};
    }
    const std::uint64_t size = *major.ok() > 8 ? kLargeBytes : kSmallBytes;
    // The driver layer's allocation: the limit (status 82 above it), the bind, the allocation,
    // the accounting and the events, as for any device buffer.
    auto buffer = driver::safe::alloc<std::uint8_t>(*stream, size);
    if (buffer.is_err()) {
        return rt::Err{*buffer.err()};
    }
    return rt::Ok{Workspace(std::move(*buffer.ok()), size)};
}

} // namespace devbind::cublaslt::safe
