#pragma once
// A pseudo-random generator of the default kind, bound to a stream and seeded when it is made.
// It owns the generator and one reference to the stream; numbers are drawn through the result
// layer's generate operations and fills.
#include "devbind/src/curand/result/generator.h"
#include "devbind/src/driver/safe/core/stream.h"

namespace devbind::curand::safe {

using driver::safe::CountedRef;
using driver::safe::CudaStream;
using result::CurandError;
using result::Result;

class CudaRng {
public:
    // Binds the stream's context to the thread first; a failure of that bind is recorded in the
    // context's sticky error, not returned. On every failure the stream reference is released.
    static Result<CudaRng> new_(std::uint64_t seed, CountedRef<CudaStream> stream);

    // Releases the old stream first, then binds the generator to `stream`. A failure leaves
    // `stream` held.
    Result<void> set_stream(CountedRef<CudaStream> stream);
    Result<void> set_seed(std::uint64_t seed);
    Result<void> set_offset(std::uint64_t offset);

    CudaRng(CudaRng&& other) noexcept
        : stream_(std::move(other.stream_)), generator_(std::exchange(other.generator_, nullptr)) {}
    CudaRng& operator=(CudaRng&&) = delete;
    CudaRng(const CudaRng&) = delete;
    CudaRng& operator=(const CudaRng&) = delete;
    // Destroys the generator and releases the stream. A failure to destroy it is an
    // unrecoverable failure, raised after the stream reference has been released.
    ~CudaRng() noexcept(false);

private:
    CudaRng(CountedRef<CudaStream> stream, sys::curandGenerator_t generator) noexcept
        : stream_(std::move(stream)), generator_(generator) {}

    CountedRef<CudaStream> stream_;
    sys::curandGenerator_t generator_;
};

} // namespace devbind::curand::safe
