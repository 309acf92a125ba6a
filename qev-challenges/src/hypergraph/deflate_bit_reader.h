#pragma once
// Reads bit fields in DEFLATE's order from bytes that arrive in pieces, so that a compressed
// text can be decoded while it is itself still being decoded from its text form, and never
// reads a byte beyond what its source hands over.
//
// The bits read ahead lie open: in metered code every call flushes the meter, which costs more
// than taking a few bits, so the decoder's loops take bits from `bits` themselves and call
// ensure only when fewer are left than their next step needs.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qev_challenges::hypergraph::deflate {

// Where the compressed bytes come from.
class ByteSource {
public:
    // The next bytes; empty once there are no more. What it returns stays valid until the next
    // call.
    virtual std::span<const std::uint8_t> next() = 0;

protected:
    ~ByteSource() = default;
};

// All the bytes at once.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
    std::span<const std::uint8_t> next() override {
        const std::span<const std::uint8_t> rest = bytes_;
        bytes_ = {};
        return rest;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

class BitReader {
public:
    // ensure reads ahead at least this many bits, unless the input ends first.
    static constexpr unsigned kRefilled = 57;

    explicit BitReader(ByteSource& source) noexcept : source_(source) {}

    // The bits read ahead: the low `count` bits of `bits`, the first one lowest; the bits above
    // them are zero. Taking n of them is `bits >>= n; count -= n;`.
    std::uint64_t bits = 0;
    unsigned count = 0;

    // True when at least `n` bits (at most kRefilled) are read ahead. Where fewer are, it first
    // reads ahead whole bytes until kRefilled bits are or the input ends.
    bool ensure(unsigned n);
    // The next `n` bits (at most 32) into `value`, the first one lowest; false when the input
    // ends first.
    bool read(unsigned n, std::uint32_t& value);
    // Drops what is left of the current byte.
    void align_to_byte() noexcept;
    // At a byte boundary: up to `n` bytes into `out`, those read ahead first, then straight from
    // the input; how many, 0 only once the input has ended.
    std::size_t read_bytes(std::uint8_t* out, std::size_t n);
    // True when every byte of the source has been read (call it at a byte boundary).
    bool at_end();

private:
    // False when the source has no more.
    bool next_piece();

    ByteSource& source_;
    // What is left of the source's current piece.
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

} // namespace qev_challenges::hypergraph::deflate
