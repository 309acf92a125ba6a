#include "qev-challenges/src/hypergraph/adler32.h"

#include <algorithm>

namespace qev_challenges::hypergraph {

namespace {

constexpr std::uint32_t kModulus = 65521;
// The most bytes after which the sums, reduced before, still fit in 32 bits.
constexpr std::size_t kRun = 5552;

} // namespace

void Adler32::update(std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kRun);
        for (const std::uint8_t byte : bytes.first(n)) {
            sum_ += byte;
            sum_of_sums_ += sum_;
        }
        sum_ %= kModulus;
        sum_of_sums_ %= kModulus;
        bytes = bytes.subspan(n);
    }
}

} // namespace qev_challenges::hypergraph
