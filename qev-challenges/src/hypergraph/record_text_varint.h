#pragma once
// The variable-length unsigned numbers of the compact serialisation: seven bits a byte, low bits
// first, the high bit set on every byte but the last.
#include <cstdint>
#include <optional>
#include <vector>

namespace qev_challenges::hypergraph {

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value);

// Reads one number a byte at a time, as the bytes arrive.
class VarintReader {
public:
    enum class Step { more, done, too_large };

    Step feed(std::uint8_t byte) noexcept;
    // The number, once feed has said done; feeding on starts the next one.
    std::uint64_t value() const noexcept { return value_; }
    // True between numbers.
    bool idle() const noexcept { return shift_ == 0; }

private:
    std::uint64_t value_ = 0;
    unsigned shift_ = 0;
};

} // namespace qev_challenges::hypergraph
