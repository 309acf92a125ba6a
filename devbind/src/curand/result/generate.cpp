/*
 * Draws random numbers into caller-supplied buffers, with one function per pairing of distribution
 * and element type. The arguments go unchanged to the matching entry of the loaded library table,
 * and to_result turns the returned status into success or a CurandError. The generator carries the
 * state between calls, so consecutive draws continue its sequence.
 */
#include "devbind/src/curand/result/generate.h"

#include "devbind/src/curand/sys/culib.h"

namespace devbind::curand::result::generate {

using sys::loaded::culib;

Result<void> poisson_u32(sys::curandGenerator_t generator, unsigned int* out, std::size_t count,
                         double lambda) {
    return to_result(culib().curandGeneratePoisson(generator, out, count, lambda));
}

Result<void> uniform_f32(sys::curandGenerator_t generator, float* out, std::size_t count) {
    return to_result(culib().curandGenerateUniform(generator, out, count));
}

Result<void> uniform_f64(sys::curandGenerator_t generator, double* out, std::size_t count) {
    return to_result(culib().curandGenerateUniformDouble(generator, out, count));
}

Result<void> uniform_u32(sys::curandGenerator_t generator, unsigned int* out, std::size_t count) {
    return to_result(culib().curandGenerate(generator, out, count));
}

// cuRAND draws 64-bit integers from its 64-bit Sobol kinds only; a generator from
// create_generator, which is of the default pseudo-random kind, gets an error status here.
Result<void> uniform_u64(sys::curandGenerator_t generator, unsigned long long* out,
                         std::size_t count) {
    return to_result(culib().curandGenerateLongLong(generator, out, count));
}

Result<void> normal_f32(sys::curandGenerator_t generator, float* out, std::size_t count, float mean,
                        float stddev) {
    return to_result(culib().curandGenerateNormal(generator, out, count, mean, stddev));
}

Result<void> normal_f64(sys::curandGenerator_t generator, double* out, std::size_t count,
                        double mean, double stddev) {
    return to_result(culib().curandGenerateNormalDouble(generator, out, count, mean, stddev));
}

// Mean and stddev describe the normal distribution underneath, not the values written: with mean 0
// the median output is 1.
Result<void> log_normal_f32(sys::curandGenerator_t generator, float* out, std::size_t count,
                            float mean, float stddev) {
    return to_result(culib().curandGenerateLogNormal(generator, out, count, mean, stddev));
}

Result<void> log_normal_f64(sys::curandGenerator_t generator, double* out, std::size_t count,
                            double mean, double stddev) {
    return to_result(culib().curandGenerateLogNormalDouble(generator, out, count, mean, stddev));
}

} // namespace devbind::curand::result::generate
