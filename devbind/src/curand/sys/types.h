#pragma once
// The random-number library's C types in their published form: the generator handle, the
// status and the generator kinds. Streams are the runtime's (and so the driver's) streams.
#include "devbind/src/runtime/sys/types.h"

namespace devbind::curand::sys {

struct curandGenerator_st;
struct curandDiscreteDistribution_st;
using curandGenerator_t = curandGenerator_st*;
using curandDiscreteDistribution_t = curandDiscreteDistribution_st*;
using cudaStream_t = runtime::sys::cudaStream_t;

enum curandStatus : unsigned int {
#define DEVBIND_CURAND_STATUS(name, value) name = value,
#include "devbind/src/curand/sys/status_values.def"
};
using curandStatus_t = curandStatus;

// The published name of `status`, or null for a value the library does not publish.
const char* status_name(curandStatus status) noexcept;

enum curandRngType : int {
    CURAND_RNG_TEST = 0,
    CURAND_RNG_PSEUDO_DEFAULT = 100,
    CURAND_RNG_PSEUDO_XORWOW = 101,
    CURAND_RNG_PSEUDO_MRG32K3A = 121,
    CURAND_RNG_PSEUDO_MTGP32 = 141,
    CURAND_RNG_PSEUDO_MT19937 = 142,
    CURAND_RNG_PSEUDO_PHILOX4_32_10 = 161,
    CURAND_RNG_QUASI_DEFAULT = 200,
    CURAND_RNG_QUASI_SOBOL32 = 201,
    CURAND_RNG_QUASI_SCRAMBLED_SOBOL32 = 202,
    CURAND_RNG_QUASI_SOBOL64 = 203,
    CURAND_RNG_QUASI_SCRAMBLED_SOBOL64 = 204,
};
using curandRngType_t = curandRngType;

enum curandOrdering : int {};
enum curandDirectionVectorSet : int {};
enum curandMethod : int {};
enum libraryPropertyType : int {};
using curandOrdering_t = curandOrdering;
using curandDirectionVectorSet_t = curandDirectionVectorSet;
using curandMethod_t = curandMethod;

using curandDirectionVectors32_t = unsigned int[32];
using curandDirectionVectors64_t = unsigned long long[64];

} // namespace devbind::curand::sys
