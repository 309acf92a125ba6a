#pragma once
// The Adler-32 checksum that ends a zlib stream: two sums modulo 65521, of the bytes and of
// those sums.
#include <cstdint>
#include <span>

namespace qev_challenges::hypergraph {

class Adler32 {
public:
    void update(std::span<const std::uint8_t> bytes) noexcept;
    std::uint32_t value() const noexcept { return (sum_of_sums_ << 16) | sum_; }

private:
    std::uint32_t sum_ = 1;
    std::uint32_t sum_of_sums_ = 0;
};

} // namespace qev_challenges::hypergraph
