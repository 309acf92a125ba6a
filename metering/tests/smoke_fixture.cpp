/*
 * Adds the integers below n: 4 gives 6, 0 gives 0.
 */
#include <cstdint>

std::uint64_t smoke_sum(std::uint64_t n) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        sum += i;
    return sum;
}
