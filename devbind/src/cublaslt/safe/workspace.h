#pragma once
// The device scratch memory of a cuBLASLt handle: 32 MiB on devices of compute capability 9 and
// above, 4 MiB below. It is an ordinary device buffer of the driver layer, so it is held
// against the context's device-memory limit and counted while memory tracking is on.
#include "devbind/src/driver/safe/slice.h"

#include <cstdint>

namespace devbind::cublaslt::safe {

using driver::safe::CountedRef;
using driver::safe::CudaSlice;
using driver::safe::CudaStream;

class Workspace {
public:
    static constexpr std::uint64_t kSmallBytes = 4'194'304;
    static constexpr std::uint64_t kLargeBytes = 33'554'432;

    // Takes over `stream` and releases it before returning; the buffer holds a reference of its
    // own. A code pending in the context's sticky error is returned before any driver call.
    static driver::result::Result<Workspace> new_(CountedRef<CudaStream> stream);

    const CudaSlice<std::uint8_t>& buffer() const noexcept { return buffer_; }
    std::uint64_t size() const noexcept { return size_; }

private:
    Workspace(CudaSlice<std::uint8_t> buffer, std::uint64_t size) noexcept
        : buffer_(std::move(buffer)), size_(size) {}

    CudaSlice<std::uint8_t> buffer_;
    std::uint64_t size_;
};

} // namespace devbind::cublaslt::safe
