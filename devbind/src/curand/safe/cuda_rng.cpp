/*
 * Ties a generator's lifetime to a counted stream reference. new_ makes the handle, wraps it in a
 * CudaRng and then configures it; the setters forward to the result layer, and the destructor
 * gives the handle back.
 */
#include "devbind/src/curand/safe/cuda_rng.h"

namespace devbind::curand::safe {

Result<CudaRng> CudaRng::new_(std::uint64_t seed, CountedRef<CudaStream> stream) {
    const driver::safe::CudaContext& context = *stream->context();
    if (auto bound = context.bind_to_thread(); bound.is_err())
        context.record_error(*bound.err());

    Result<sys::curandGenerator_t> created = result::create_generator();
    if (const CurandError* error = created.err())
        return rt::Err(*error);
    // Read before the move on the next line, which takes the reference out of stream.
    const sys::cudaStream_t driver_stream = stream->driver_stream();
    // From here rng owns the handle, so the early returns below destroy the generator through its
    // destructor.
    CudaRng rng(std::move(stream), *created.ok());
    if (auto bound = result::set_stream(rng.generator_, driver_stream); bound.is_err())
        return rt::Err(*bound.err());
    if (auto seeded = result::set_seed(rng.generator_, seed); seeded.is_err())
        return rt::Err(*seeded.err());
    return rt::Ok(std::move(rng));
}

Result<void> CudaRng::set_stream(CountedRef<CudaStream> stream) {
    stream_ = std::move(stream);
    return result::set_stream(generator_, stream_->driver_stream());
}

Result<void> CudaRng::set_seed(std::uint64_t seed) {
    return result::set_seed(generator_, seed);
}

Result<void> CudaRng::set_offset(std::uint64_t offset) {
    return result::set_offset(generator_, offset);
}

CudaRng::~CudaRng() noexcept(false) {
    // A moved-from object holds null and leaves here, so the handle is destroyed once.
    sys::curandGenerator_t generator = std::exchange(generator_, nullptr);
    if (generator == nullptr)
        return;
    Result<void> destroyed = result::destroy_generator(generator);
    // The stream goes first, so that the failure unwinds with nothing left to release.
    stream_.reset();
    std::move(destroyed).unwrap();
}

} // namespace devbind::curand::safe
