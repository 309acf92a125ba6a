/*
 * Keeps up to 64 bits ahead in `bits`, filled a byte at a time from the pieces the source hands
 * over, and copies whole bytes past that buffer once it is drained.
 */
#include "qev-challenges/src/hypergraph/deflate_bit_reader.h"

#include <cstring>

namespace qev_challenges::hypergraph::deflate {

bool BitReader::next_piece() {
    const std::span<const std::uint8_t> piece = source_.next();
    next_ = piece.data();
    end_ = next_ + piece.size();
    return next_ != end_;
}

bool BitReader::ensure(unsigned n) {
    // With fewer than 57 bits held, one more byte still fits: 56 + 8 = 64. Bits gathered before
    // the input ends stay readable even when the result is false.
    while (count < n && count < kRefilled) {
        if (next_ == end_ && !next_piece()) {
            return false;
        }
        for (; count < kRefilled && next_ != end_; ++next_) {
            bits |= std::uint64_t{*next_} << count;
            count += 8;
        }
    }
    return count >= n;
}

bool BitReader::read(unsigned n, std::uint32_t& value) {
    if (count < n && !ensure(n)) {
        return false;
    }
    // `n` of 0 gives the value 0 and takes nothing.
    value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
    bits >>= n;
    count -= n;
    return true;
}

// Only whole bytes are ever read ahead, so the partial byte is what is over a multiple of 8.
void BitReader::align_to_byte() noexcept {
    const unsigned partial = count % 8;
    bits >>= partial;
    count -= partial;
}

std::size_t BitReader::read_bytes(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    for (; done < n && count >= 8; ++done) {
        out[done] = static_cast<std::uint8_t>(bits);
        bits >>= 8;
        count -= 8;
    }
    // A copy stops at the end of the current piece, so fewer than `n` bytes does not yet mean the
    // end.
    if (done == n || (next_ == end_ && !next_piece())) {
        return done;
    }
    const std::size_t from_piece =
        n - done < static_cast<std::size_t>(end_ - next_) ? n - done : end_ - next_;
    std::memcpy(out + done, next_, from_piece);
    next_ += from_piece;
    return done + from_piece;
}

bool BitReader::at_end() {
    return count == 0 && next_ == end_ && !next_piece();
}

} // namespace qev_challenges::hypergraph::deflate
