#pragma once
// The generator operations: create, seed, position, bind to a stream, destroy.
#include "devbind/src/curand/result/curand_error.h"

namespace devbind::curand::result {

// A generator of the default pseudo-random kind (100).
Result<sys::curandGenerator_t> create_generator();
Result<sys::curandGenerator_t> create_generator_kind(sys::curandRngType_t kind);
Result<void> set_seed(sys::curandGenerator_t generator, std::uint64_t seed);
Result<void> set_offset(sys::curandGenerator_t generator, std::uint64_t offset);
// A null stream is the legacy default stream.
Result<void> set_stream(sys::curandGenerator_t generator, sys::cudaStream_t stream);
Result<void> destroy_generator(sys::curandGenerator_t generator);

} // namespace devbind::curand::result
