#pragma once
// Packs bit fields into bytes as DEFLATE orders them: each field's least significant bit first,
// fields filling each byte from its least significant bit up.
#include <cstdint>
#include <vector>

namespace qev_challenges::hypergraph::deflate {

class BitWriter {
public:
    // The low `count` bits of `bits`; `count` at most 32.
    void write(std::uint32_t bits, unsigned count);
    // Fills the current byte with zero bits.
    void align_to_byte();
    void write_byte(std::uint8_t byte);
    // Bits written since the start.
    std::uint64_t bit_count() const noexcept { return bytes_.size() * 8 + pending_count_; }
    // All bytes written so far, the last one padded with zero bits.
    std::vector<std::uint8_t> finish() &&;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t pending_ = 0;
    unsigned pending_count_ = 0;
};

// A Huffman code's bits are sent from its most significant bit, so the writer takes it
// reversed.
std::uint32_t reverse_bits(std::uint32_t code, unsigned length);

} // namespace qev_challenges::hypergraph::deflate
