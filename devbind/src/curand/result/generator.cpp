/*
 * Manages a cuRAND generator through the library table: creation, seed, offset, stream and
 * destruction. Creation hands the caller a raw handle, which stays theirs to pass to
 * destroy_generator once.
 */
#include "devbind/src/curand/result/generator.h"

#include "devbind/src/curand/sys/culib.h"

namespace devbind::curand::result {

using sys::loaded::culib;

Result<sys::curandGenerator_t> create_generator() {
    return create_generator_kind(sys::CURAND_RNG_PSEUDO_DEFAULT);
}

Result<sys::curandGenerator_t> create_generator_kind(sys::curandRngType_t kind) {
    // The call fills this in; it leaves the function only when the status is success, so a failure
    // carries no handle.
    sys::curandGenerator_t generator = nullptr;
    const sys::curandStatus status = culib().curandCreateGenerator(&generator, kind);
    if (status != sys::CURAND_STATUS_SUCCESS)
        return rt::Err(CurandError(status));
    return rt::Ok(generator);
}

Result<void> set_seed(sys::curandGenerator_t generator, std::uint64_t seed) {
    return to_result(culib().curandSetPseudoRandomGeneratorSeed(generator, seed));
}

// The offset is an absolute position in the sequence, not a step from the current one.
Result<void> set_offset(sys::curandGenerator_t generator, std::uint64_t offset) {
    return to_result(culib().curandSetGeneratorOffset(generator, offset));
}

Result<void> set_stream(sys::curandGenerator_t generator, sys::cudaStream_t stream) {
    return to_result(culib().curandSetStream(generator, stream));
}

Result<void> destroy_generator(sys::curandGenerator_t generator) {
    return to_result(culib().curandDestroyGenerator(generator));
}

} // namespace devbind::curand::result
