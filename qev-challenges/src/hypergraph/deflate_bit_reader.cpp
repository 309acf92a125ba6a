/*
 * Holds bits from the source in a 32-bit buffer, the next one lowest. fill_byte adds a byte above
 * those present, and read, peek and skip work from the low end.
 */
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"

namespace qev_challenges::hypergraph::deflate {

bool BitReader::fill_byte() {
    while (piece_.empty()) {
        piece_ = source_.next();
        if (piece_.empty()) {
            return false;
        }
    }
    // This needs eight free bits; the callers ask for a byte only while fewer than 24 bits are
    // buffered.
    bits_ |= std::uint32_t{piece_.front()} << bit_count_;
    bit_count_ += 8;
    piece_ = piece_.subspan(1);
    return true;
}

std::optional<std::uint32_t> BitReader::read(unsigned count) {
    while (bit_count_ < count) {
        if (!fill_byte()) {
            return std::nullopt;
        }
    }
    const std::uint32_t value = bits_ & ((std::uint32_t{1} << count) - 1);
    bits_ >>= count;
    bit_count_ -= count;
    return value;
}

std::uint32_t BitReader::peek(unsigned count, unsigned& available) {
    while (bit_count_ < count && fill_byte()) {
    }
    // At the end of the input fewer bits may be left than asked for: with 5 of 9, available is 5.
    available = bit_count_ < count ? bit_count_ : count;
    return bits_ & ((std::uint32_t{1} << count) - 1);
}

void BitReader::skip(unsigned count) noexcept {
    bits_ >>= count;
    bit_count_ -= count;
}

// Whole bytes that peek has taken in stay in the buffer: only the partial byte goes.
void BitReader::align_to_byte() noexcept {
    const unsigned partial = bit_count_ % 8;
    bits_ >>= partial;
    bit_count_ -= partial;
}

bool BitReader::at_end() {
    // Asking may take in a byte, which stays buffered for the next read.
    return bit_count_ == 0 && !fill_byte();
}

} // namespace qev_challenges::hypergraph::deflate
