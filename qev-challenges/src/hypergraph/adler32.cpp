#include "qev-challenges/src/hypergraph/adler32.h"

namespace qev_challenges::hypergraph {

namespace {

constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the sums, reduced before, still fit in 32 bits.
constexpr std::size_t kRun = 5552;

} // namespace

// Through a pointer rather than the span's iterators: in metered code each call of theirs would
// flush the meter, once a byte.
void Adler32::update(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint8_t* next = bytes.data();
    const std::uint8_t* const end = next + bytes.size();
    while (next != end) {
        const std::size_t left = static_cast<std::size_t>(end - next);
        const std::uint8_t* const run_end = next + (left < kRun ? left : kRun);
        for (; next != run_end; ++next) {
            sum_ += *next;
            sum_of_sums_ += sum_;
        }
        sum_ %= kModulus;
        sum_of_sums_ %= kModulus;
    }
}

} // namespace qev_challenges::hypergraph
