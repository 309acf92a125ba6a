// The entry points the stand-in random-number library answers with real behaviour on the CPU:
// generators that live on the heap, their settings, and uniform numbers drawn
// deterministically from the seed and the offset into host memory standing in for the device.
#include "platform/libs/curand/generator.h"
#include "platform/libs/curand/state.h"

using namespace devbind::curand::sys;
using Generator = curandGenerator_st_standin;

namespace {

// Only a cast, with no check that the generator exists: the handle must come from
// curandCreateGenerator and not yet be destroyed.
Generator* from(curandGenerator_t handle) {
    return reinterpret_cast<Generator*>(handle);
}

// Binds the shared `answer` to this library's own call record, so the entry points below pass just
// their name, their behaviour and the arguments to record.
template <class Behaviour, class... Arguments>
curandStatus_t answer(const char* entry, Behaviour behaviour, const Arguments&... arguments) {
    return standin::answer(qev_standin_curand_state()->call, entry, behaviour, arguments...);
}

// Fills `out` with `count` values made from the generator's sequence, and moves it on.
template <class Element, class Convert>
curandStatus_t fill(curandGenerator_t handle, Element* out, std::size_t count, Convert convert) {
    // Values depend only on the seed and the position, not on the generator's type or stream.
    // Asking for 3 and then 2 values from offset 0 uses positions 0 to 2 and 3 to 4, the same as
    // asking for 5 at once.
    Generator& generator = *from(handle);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = convert(standin::curand::draw(generator.seed, generator.offset + i));
    // Moved on only after the loop, which adds i to the starting offset itself. A count of 0
    // changes nothing.
    generator.offset += count;
    return CURAND_STATUS_SUCCESS;
}

// A value in (0, 1], as the library's uniform distributions give.
double unit(std::uint64_t bits) {
    // The shift leaves 53 bits, which a double holds exactly. Adding 1 gives 1 to 2^53, and
    // dividing by 2^53 gives 2^-53 to exactly 1, so 0 never occurs.
    return (static_cast<double>(bits >> 11) + 1.0) / 9007199254740992.0;
}

} // namespace

extern "C" {

// One zeroed state per loaded library, shared by the entry points and the test that inspects them.
QevStandinCurandState* qev_standin_curand_state() {
    static QevStandinCurandState state{};
    return &state;
}

curandStatus_t curandGetVersion(int* version) {
    return answer(
        "curandGetVersion", [=] { return *version = 10306, CURAND_STATUS_SUCCESS; }, version);
}

curandStatus_t curandCreateGenerator(curandGenerator_t* generator, curandRngType_t rng_type) {
    return answer(
        "curandCreateGenerator",
        [=] {
            *generator =
                reinterpret_cast<curandGenerator_t>(new Generator{rng_type, 0, 0, nullptr});
            // Paired with the decrement in curandDestroyGenerator, so a test finds 0 once each
            // generator made has been destroyed.
            ++qev_standin_curand_state()->live_generators;
            qev_standin_curand_state()->created_kind = static_cast<std::uint64_t>(rng_type);
            return CURAND_STATUS_SUCCESS;
        },
        generator, rng_type);
}

curandStatus_t curandDestroyGenerator(curandGenerator_t generator) {
    return answer(
        "curandDestroyGenerator",
        [=] {
            delete from(generator);
            --qev_standin_curand_state()->live_generators;
            // The handle is kept as a number for comparison; the generator behind it is already
            // freed.
            qev_standin_curand_state()->destroyed = reinterpret_cast<std::uint64_t>(generator);
            return CURAND_STATUS_SUCCESS;
        },
        generator);
}

curandStatus_t curandSetStream(curandGenerator_t generator, cudaStream_t stream) {
    return answer(
        "curandSetStream",
        [=] {
            // Kept in the generator and also in the state, where a test can read the latest
            // binding. Generation does not look at it.
            from(generator)->stream = stream;
            qev_standin_curand_state()->bound_stream = reinterpret_cast<std::uint64_t>(stream);
            return CURAND_STATUS_SUCCESS;
        },
        generator, stream);
}

curandStatus_t curandSetPseudoRandomGeneratorSeed(curandGenerator_t generator,
                                                  unsigned long long seed) {
    return answer(
        "curandSetPseudoRandomGeneratorSeed",
        [=] {
            from(generator)->seed = seed;
            // A new seed restarts the sequence, so a caller that wants an offset must set it after
            // the seed; the other order loses it.
            from(generator)->offset = 0;
            return CURAND_STATUS_SUCCESS;
        },
        generator, seed);
}

// The offset is absolute, not added to the current one. After setting 10, generating 4 values uses
// positions 10 to 13 and leaves the offset at 14.
curandStatus_t curandSetGeneratorOffset(curandGenerator_t generator, unsigned long long offset) {
    return answer(
        "curandSetGeneratorOffset",
        [=] { return from(generator)->offset = offset, CURAND_STATUS_SUCCESS; }, generator, offset);
}

curandStatus_t curandGenerate(curandGenerator_t generator, unsigned int* outputPtr,
                              std::size_t num) {
    return answer(
        "curandGenerate",
        [=] {
            // Takes the upper 32 of the 64 drawn bits. Each output uses one position, so the
            // offset advances by `num` as it does for the 64-bit values.
            return fill(generator, outputPtr, num,
                        [](std::uint64_t bits) { return static_cast<unsigned int>(bits >> 32); });
        },
        generator, outputPtr, num);
}

curandStatus_t curandGenerateLongLong(curandGenerator_t generator, unsigned long long* outputPtr,
                                      std::size_t num) {
    // Hands out the drawn 64 bits unchanged.
    return answer(
        "curandGenerateLongLong",
        [=] { return fill(generator, outputPtr, num, [](std::uint64_t bits) { return bits; }); },
        generator, outputPtr, num);
}

curandStatus_t curandGenerateUniform(curandGenerator_t generator, float* outputPtr,
                                     std::size_t num) {
    return answer(
        "curandGenerateUniform",
        [=] {
            // Narrowing to float stays within (0, 1]: the smallest value, 2^-53, is still a normal
            // float, and values just below 1 may round up to 1.
            return fill(generator, outputPtr, num,
                        [](std::uint64_t bits) { return static_cast<float>(unit(bits)); });
        },
        generator, outputPtr, num);
}

curandStatus_t curandGenerateUniformDouble(curandGenerator_t generator, double* outputPtr,
                                           std::size_t num) {
    // `unit` itself is the conversion, so from the same seed and offset this gives the doubles
    // that curandGenerateUniform rounds to float.
    return answer(
        "curandGenerateUniformDouble", [=] { return fill(generator, outputPtr, num, unit); },
        generator, outputPtr, num);
}

} // extern "C"
