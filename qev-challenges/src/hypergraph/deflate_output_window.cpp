#include "qev-challenges/src/hypergraph/deflate_output_window.h"

#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <cstring>

namespace qev_challenges::hypergraph::deflate {

namespace {

// A window of history and room for a window of new bytes beyond it: a copy never reaches more
// than a window back, and no copy is longer than kMaxMatch.
constexpr std::size_t kBufferSize = 2 * kWindowSize;

} // namespace

OutputWindow::OutputWindow(ByteSink& sink, std::uint64_t max_output)
    : sink_(sink), max_output_(max_output), buffer_(kBufferSize) {}

OutputStatus OutputWindow::flush() {
    const std::span<const std::uint8_t> fresh(buffer_.data() + flushed_, end_ - flushed_);
    flushed_ = end_;
    checksum_.update(fresh);
    if (!fresh.empty() && !sink_.take(fresh)) {
        return OutputStatus::sink_stopped;
    }
    return OutputStatus::ok;
}

OutputStatus OutputWindow::make_room(unsigned length) {
    if (length > max_output_ - produced_) {
        return OutputStatus::over_limit;
    }
    produced_ += length;
    if (end_ + length <= kBufferSize) {
        return OutputStatus::ok;
    }
    const OutputStatus flushed = flush();
    if (flushed != OutputStatus::ok) {
        return flushed;
    }
    // Keep the last window as history.
    std::memmove(buffer_.data(), buffer_.data() + end_ - kWindowSize, kWindowSize);
    end_ = kWindowSize;
    flushed_ = kWindowSize;
    return OutputStatus::ok;
}

OutputStatus OutputWindow::put(std::uint8_t byte) {
    const OutputStatus room = make_room(1);
    if (room != OutputStatus::ok) {
        return room;
    }
    buffer_[end_++] = byte;
    return OutputStatus::ok;
}

OutputStatus OutputWindow::copy(unsigned distance, unsigned length) {
    // Everything made so far, up to a window: the buffer keeps a full window once it has moved.
    const std::uint64_t reachable = std::min<std::uint64_t>(produced_, kWindowSize);
    if (distance > reachable) {
        return OutputStatus::too_far_back;
    }
    const OutputStatus room = make_room(length);
    if (room != OutputStatus::ok) {
        return room;
    }
    // Byte by byte: a copy may read what it has just written.
    std::size_t from = end_ - distance;
    for (unsigned i = 0; i < length; ++i) {
        buffer_[end_++] = buffer_[from++];
    }
    return OutputStatus::ok;
}

OutputStatus OutputWindow::finish() {
    return flush();
}

} // namespace qev_challenges::hypergraph::deflate
