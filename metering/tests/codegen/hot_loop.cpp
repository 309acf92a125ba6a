// A loop-only routine: once instrumented, the only call in its code must be the flush.
#include <cstdint>

extern "C" std::uint64_t hot_loop(const std::uint32_t* values, std::uint64_t count) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        sum += values[i] % 7 == 0 ? values[i] : values[i] / 3;
    return sum;
}
