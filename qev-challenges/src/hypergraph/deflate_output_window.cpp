#include "qev-challenges/src/hypergraph/deflate_output_window.h"

#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <cstring>

namespace qev_challenges::hypergraph::deflate {

namespace {

// A window of history and room for a window of new bytes beyond it: a copy never reaches more
// than a window back, and no write asks for more than a window of room.
constexpr std::size_t kBufferSize = 2 * kWindowSize;

} // namespace

OutputWindow::OutputWindow(ByteSink& sink, std::uint64_t max_output)
    : sink_(sink), max_output_(max_output), buffer_(kBufferSize) {
    start_ = buffer_.data();
    next = start_;
    flushed_ = start_;
    room_end = room_end_of_buffer();
}

std::uint8_t* OutputWindow::room_end_of_buffer() noexcept {
    const std::uint64_t to_limit = max_output_ - start_position_;
    return start_ + (to_limit < kBufferSize ? to_limit : kBufferSize);
}

OutputStatus OutputWindow::flush() {
    const std::span<const std::uint8_t> fresh(flushed_, next);
    flushed_ = next;
    checksum_.update(fresh);
    if (!fresh.empty() && !sink_.take(fresh)) {
        return OutputStatus::sink_stopped;
    }
    return OutputStatus::ok;
}

OutputStatus OutputWindow::make_room(unsigned length) {
    const std::uint64_t made = start_position_ + static_cast<std::uint64_t>(next - start_);
    if (length > max_output_ - made) {
        return OutputStatus::over_limit;
    }
    if (length <= static_cast<std::size_t>(room_end - next)) {
        return OutputStatus::ok;
    }
    const OutputStatus flushed = flush();
    if (flushed != OutputStatus::ok) {
        return flushed;
    }
    // Keep the last window as history.
    const std::size_t moved = static_cast<std::size_t>(next - start_) - kWindowSize;
    std::memmove(start_, start_ + moved, kWindowSize);
    start_position_ += moved;
    next = start_ + kWindowSize;
    flushed_ = next;
    room_end = room_end_of_buffer();
    return OutputStatus::ok;
}

OutputStatus OutputWindow::copy(unsigned distance, unsigned length) {
    // Everything made so far, up to a window: the buffer keeps a full window once it has moved.
    if (distance > static_cast<std::size_t>(next - start_)) {
        return OutputStatus::too_far_back;
    }
    if (length > static_cast<std::size_t>(room_end - next)) {
        const OutputStatus room = make_room(length);
        if (room != OutputStatus::ok) {
            return room;
        }
    }
    // A copy may read what it has just written: what it writes repeats the `distance` bytes
    // before it, so once it has written a whole number of those, it may copy all of them and
    // the ones before it again, from where it started reading, without reading what it writes.
    const std::uint8_t* const from = next - distance;
    if (distance == 1) {
        std::memset(next, *from, length);
    } else {
        for (unsigned done = 0; done < length;) {
            const unsigned piece =
                length - done < done + distance ? length - done : done + distance;
            std::memcpy(next + done, from, piece);
            done += piece;
        }
    }
    next += length;
    return OutputStatus::ok;
}

OutputStatus OutputWindow::finish() {
    return flush();
}

} // namespace qev_challenges::hypergraph::deflate
