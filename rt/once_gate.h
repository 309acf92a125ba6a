#pragma once
// The gate of a one-time initialisation: the first user runs the fill while later users wait,
// and the gate opens when a fill returns. A fill that ends in an unrecoverable failure leaves it
// closed, so the next user runs the fill afresh. Passing the closed gate is one of the runtime's
// metered routines; the fill itself is metered, or not, as its own code is.
// (std::call_once is not used: what it does after a throwing fill differs between the standard
// libraries of our targets.)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rt {

class OnceGate {
public:
    OnceGate() = default;
    OnceGate(const OnceGate&) = delete;
    OnceGate& operator=(const OnceGate&) = delete;

    // One acquire load: what the fill wrote is seen whole once this is true.
    bool is_open() const noexcept { return state_.load(std::memory_order_acquire) == State::open; }

    // Returns once the gate is open, having run `fill(context)` on this thread when no fill had
    // succeeded and none was running; waits while another thread's fill runs.
    void pass(void (*fill)(void* context), void* context);

private:
    enum class State : std::uint8_t { closed, filling, open };
    struct CloseAgainUnlessOpened;

    std::atomic<State> state_{State::closed};
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace rt
