#pragma once
// Where the decoder puts what it decodes: the last window's worth of bytes, for the copies to
// read from, handed on to a sink in pieces as the window moves. Memory stays at two windows
// whatever the output's size, and the output stops at a limit before any byte beyond it is
// made.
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

    OutputStatus put(std::uint8_t byte);
    // `length` bytes from `distance` back, which may overlap the bytes the copy itself writes.
    OutputStatus copy(unsigned distance, unsigned length);
    // Hands the rest to the sink.
    OutputStatus finish();

    // Of the bytes handed to the sink.
    std::uint32_t checksum() const noexcept { return checksum_.value(); }
    std::uint64_t max_output() const noexcept { return max_output_; }

private:
    OutputStatus make_room(unsigned length);
    OutputStatus flush();

    ByteSink& sink_;
    std::uint64_t max_output_;
    std::uint64_t produced_ = 0;
    std::vector<std::uint8_t> buffer_;
    // buffer_[0, end_) holds output; buffer_[flushed_, end_) has not reached the sink.
    std::size_t end_ = 0;
    std::size_t flushed_ = 0;
    Adler32 checksum_;
};

} // namespace qev_challenges::hypergraph::deflate
