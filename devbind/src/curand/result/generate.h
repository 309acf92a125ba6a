/*
 * Declares typed draws from a generator and groups them into fill structs that pick the draw by
 * overload. Code templated on a fill struct and an element type can call fill without naming the
 * typed function; the pointer type decides which one runs. The fill structs hold no state, and a
 * failed draw comes back unchanged through the Result.
 */
#pragma once
// Filling device buffers with numbers. Each output address must be a device address with room
// for the element count; nothing here checks that.
#include "devbind/src/curand/result/curand_error.h"

namespace devbind::curand::result {

namespace generate {

// Counts are in elements, not bytes, here and below; lambda is the mean of the distribution.
Result<void> poisson_u32(sys::curandGenerator_t generator, unsigned int* out, std::size_t count,
                         double lambda);
// Floating-point uniform values lie between 0 and 1 with 0 excluded and 1 included, so the
// logarithm of one is finite.
Result<void> uniform_f32(sys::curandGenerator_t generator, float* out, std::size_t count);
Result<void> uniform_f64(sys::curandGenerator_t generator, double* out, std::size_t count);
// Integers cover the full 32-bit range instead of a unit interval.
Result<void> uniform_u32(sys::curandGenerator_t generator, unsigned int* out, std::size_t count);
Result<void> uniform_u64(sys::curandGenerator_t generator, unsigned long long* out,
                         std::size_t count);
Result<void> normal_f32(sys::curandGenerator_t generator, float* out, std::size_t count, float mean,
                        float stddev);
Result<void> normal_f64(sys::curandGenerator_t generator, double* out, std::size_t count,
                        double mean, double stddev);
Result<void> log_normal_f32(sys::curandGenerator_t generator, float* out, std::size_t count,
                            float mean, float stddev);
Result<void> log_normal_f64(sys::curandGenerator_t generator, double* out, std::size_t count,
                            double mean, double stddev);

} // namespace generate

// One `fill` per element type, each the generate operation of that type.
struct UniformFill {
    static Result<void> fill(sys::curandGenerator_t g, float* out, std::size_t n) {
        return generate::uniform_f32(g, out, n);
    }
    static Result<void> fill(sys::curandGenerator_t g, double* out, std::size_t n) {
        return generate::uniform_f64(g, out, n);
    }
    static Result<void> fill(sys::curandGenerator_t g, unsigned int* out, std::size_t n) {
        return generate::uniform_u32(g, out, n);
    }
    static Result<void> fill(sys::curandGenerator_t g, unsigned long long* out, std::size_t n) {
        return generate::uniform_u64(g, out, n);
    }
};

// Offers float and double alone; with an integer pointer no overload matches and the call does not
// compile.
struct NormalFill {
    static Result<void> fill(sys::curandGenerator_t g, float* out, std::size_t n, float mean,
                             float stddev) {
        return generate::normal_f32(g, out, n, mean, stddev);
    }
    static Result<void> fill(sys::curandGenerator_t g, double* out, std::size_t n, double mean,
                             double stddev) {
        return generate::normal_f64(g, out, n, mean, stddev);
    }
};

// Takes the same parameters as NormalFill, but here they describe the logarithm of the output
// rather than the output.
struct LogNormalFill {
    static Result<void> fill(sys::curandGenerator_t g, float* out, std::size_t n, float mean,
                             float stddev) {
        return generate::log_normal_f32(g, out, n, mean, stddev);
    }
    static Result<void> fill(sys::curandGenerator_t g, double* out, std::size_t n, double mean,
                             double stddev) {
        return generate::log_normal_f64(g, out, n, mean, stddev);
    }
};

} // namespace devbind::curand::result
