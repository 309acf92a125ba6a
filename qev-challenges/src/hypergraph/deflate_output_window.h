#pragma once
// Where the decoder puts what it decodes: the last window's worth of bytes, for the copies to
// read from, handed on to a sink in pieces as the window moves. Memory stays at two windows
// whatever the output's size, and the output stops at a limit before any byte beyond it is
// made.
//
// The place of the next byte lies open, as the bits of the reader do: the decoder writes a
// literal itself while there is room, and calls make_room only when there is none.
#include "qev-challenges/src/hypergraph/adler32.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qev_challenges::hypergraph::deflate {

// Where the decoded bytes go.
class ByteSink {
public:
    // False to stop the decoding: the sink has seen enough to refuse the bytes.
    virtual bool take(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~ByteSink() = default;
};

enum class OutputStatus { ok, over_limit, sink_stopped, too_far_back };

class OutputWindow {
public:
    OutputWindow(ByteSink& sink, std::uint64_t max_output);
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    // The next byte goes at `next`. Up to `room_end` there is room, and no further without
    // make_room; the room never reaches past the output limit.
    std::uint8_t* next;
    std::uint8_t* room_end;

    // Room for `length` more bytes, at most a window of them: hands what is made to the sink
    // and moves the window when the buffer is full.
    OutputStatus make_room(unsigned length);
    // `length` bytes from `distance` back, which may overlap the bytes the copy itself writes.
    OutputStatus copy(unsigned distance, unsigned length);
    // Hands the rest to the sink.
    OutputStatus finish();

    // Of the bytes handed to the sink.
    std::uint32_t checksum() const noexcept { return checksum_.value(); }
    std::uint64_t max_output() const noexcept { return max_output_; }

private:
    OutputStatus flush();
    // The end of the room once the buffer starts at output byte `start_position_`.
    std::uint8_t* room_end_of_buffer() noexcept;

    ByteSink& sink_;
    std::uint64_t max_output_;
    std::vector<std::uint8_t> buffer_;
    // buffer_'s first byte and its place in the output.
    std::uint8_t* start_;
    std::uint64_t start_position_ = 0;
    // [flushed_, next) has not reached the sink.
    std::uint8_t* flushed_;
    Adler32 checksum_;
};

} // namespace qev_challenges::hypergraph::deflate
