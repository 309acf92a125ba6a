/*
 * Gathers bit fields in a 64-bit buffer and moves each full byte to the output, so at most 7 bits
 * wait between calls.
 */
#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"

namespace qev_challenges::hypergraph::deflate {

void BitWriter::write(std::uint32_t bits, unsigned count) {
    // The one is 64 bits wide so that a count of 32 is still a valid shift.
    const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
    pending_ |= (bits & mask) << pending_count_;
    pending_count_ += count;
    while (pending_count_ >= 8) {
        bytes_.push_back(static_cast<std::uint8_t>(pending_));
        pending_ >>= 8;
        pending_count_ -= 8;
    }
}

void BitWriter::align_to_byte() {
    if (pending_count_ > 0) {
        write(0, 8 - pending_count_);
    }
}

void BitWriter::write_byte(std::uint8_t byte) {
    write(byte, 8);
}

std::vector<std::uint8_t> BitWriter::finish() && {
    align_to_byte();
    return std::move(bytes_);
}

std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        // The lowest bit goes in first and ends up highest: 110 with length 3 becomes 011.
        reversed = (reversed << 1) | ((code >> i) & 1);
    }
    return reversed;
}

} // namespace qev_challenges::hypergraph::deflate
