#pragma once
// Reads bit fields in DEFLATE's order from bytes that arrive in pieces, so that a compressed
// text can be decoded while it is itself still being decoded from its text form, and never
// reads a byte beyond what its source hands over.
#include <cstdint>
#include <optional>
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
    explicit BitReader(ByteSource& source) noexcept : source_(source) {}

    // The next `count` bits (at most 24), the first one lowest; nothing when the input ends
    // first.
    std::optional<std::uint32_t> read(unsigned count);
    // The next `count` bits (at most 16) without taking them, as far as the input holds them:
    // the bits beyond its end read as zero, and `available` says how many are real.
    std::uint32_t peek(unsigned count, unsigned& available);
    // Takes `count` bits that peek has made available.
    void skip(unsigned count) noexcept;
    // Drops what is left of the current byte.
    void align_to_byte() noexcept;
    // True when every byte of the source has been read (call it at a byte boundary).
    bool at_end();

private:
    bool fill_byte();

    ByteSource& source_;
    std::span<const std::uint8_t> piece_;
    std::uint32_t bits_ = 0;
    unsigned bit_count_ = 0;
};

} // namespace qev_challenges::hypergraph::deflate
