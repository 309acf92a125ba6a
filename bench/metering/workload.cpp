/*
 * Two deterministic loads for the timing program, one looping over a single raw buffer and one
 * going through std::vector, std::sort and std::accumulate. All input is derived from the size
 * argument, so both builds must return the same number. Every step feeds the returned value, which
 * makes a difference in any step likely to show there.
 */
#include "bench/metering/workload.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace QEV_BENCH_VARIANT {

namespace {

// The state wraps modulo 2^32 and its low 8 bits are dropped, so the numbers lie below 2^24.
std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::uint64_t sieve(std::uint8_t* composite, std::uint32_t limit) {
    std::uint64_t primes = 0;
    for (std::uint32_t i = 0; i < limit; ++i)
        composite[i] = 0;
    for (std::uint32_t i = 2; i < limit; ++i) {
        if (composite[i])
            continue;
        ++primes;
        // Smaller multiples of i have a smaller prime factor and are marked already. The square
        // needs 64 bits: for i = 65537 it would wrap to 131073 in 32 bits, which is below the
        // limit of 262144 that a size of 65536 gives.
        for (std::uint64_t j = std::uint64_t{i} * i; j < limit; j += i)
            composite[j] = 1;
    }
    return primes;
}

std::uint64_t matrix_product(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
                             std::uint32_t n) {
    for (std::uint32_t i = 0; i < n * n; ++i) {
        a[i] = i * 7 + 1;
        b[i] = i * 13 + 5;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j) {
            // The sum may wrap modulo 2^32, which is well defined for unsigned values and equal in
            // both builds.
            std::uint32_t sum = 0;
            for (std::uint32_t k = 0; k < n; ++k)
                sum += a[i * n + k] * b[k * n + j];
            c[i * n + j] = sum;
        }
    std::uint64_t trace = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        trace += c[i * n + i];
    return trace;
}

std::uint64_t hash(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint64_t value = 0xcbf29ce484222325;
    for (std::uint32_t i = 0; i < length; ++i)
        value = (value ^ bytes[i]) * 0x100000001b3;
    return value;
}

std::uint64_t insertion_sort(std::uint32_t* values, std::uint32_t count) {
    std::uint32_t state = count;
    for (std::uint32_t i = 0; i < count; ++i)
        values[i] = next_random(state);
    for (std::uint32_t i = 1; i < count; ++i) {
        const std::uint32_t value = values[i];
        std::uint32_t j = i;
        // Testing j first keeps values[-1] from being read when the value belongs at the front.
        for (; j > 0 && values[j - 1] > value; --j)
            values[j] = values[j - 1];
        values[j] = value;
    }
    return values[count / 2];
}

} // namespace

std::uint64_t loops(std::uint32_t size) {
    // Three 64 by 64 matrices come first, then size words viewed as size * 4 bytes for the sieve
    // flags. The hash reads the flags the sieve left, and the sort reuses the first matrix's words
    // once the trace has been taken.
    std::vector<std::uint32_t> storage(3 * 64 * 64 + size);
    std::uint32_t* words = storage.data();
    auto* bytes = reinterpret_cast<std::uint8_t*>(words + 3 * 64 * 64);
    std::uint64_t result = sieve(bytes, size * 4);
    result += matrix_product(words, words + 64 * 64, words + 2 * 64 * 64, 64);
    result ^= hash(bytes, size * 4);
    result += insertion_sort(words, 1024);
    return result;
}

std::uint64_t containers(std::uint32_t size) {
    std::vector<std::uint32_t> values;
    std::uint32_t state = size;
    for (std::uint32_t i = 0; i < size; ++i)
        values.push_back(next_random(state));
    std::sort(values.begin(), values.end());
    // The 64-bit start value sets the type of the sum; with a plain 0 it would be added up in int.
    std::uint64_t result = std::accumulate(values.begin(), values.end(), std::uint64_t{0});
    // After sorting no difference is negative, and together they add up to the largest value minus
    // the smallest. Writing i + 1 < size() also covers an empty vector, where size() - 1 would
    // wrap.
    for (std::uint32_t i = 0; i + 1 < values.size(); ++i)
        result += values[i + 1] - values[i];
    return result;
}

} // namespace QEV_BENCH_VARIANT
