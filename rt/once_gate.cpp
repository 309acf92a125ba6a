/*
 * Lets one thread run the fill while others sleep, then publishes the result. The mutex guards
 * each state change, and the condition wakes the waiters to look at the state again.
 */
#include "rt/once_gate.h"

namespace rt {

// If the fill throws, the destructor closes the gate again during unwinding, so a waiter can take
// over instead of sleeping forever.
struct OnceGate::CloseAgainUnlessOpened {
    OnceGate& gate;
    bool opened = false;
    ~CloseAgainUnlessOpened() {
        if (opened)
            return;
        {
            std::lock_guard lock(gate.mutex_);
            gate.state_.store(State::closed, std::memory_order_relaxed);
        }
        gate.changed_.notify_all();
    }
};

void OnceGate::pass(void (*fill)(void* context), void* context) {
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const State state = state_.load(std::memory_order_relaxed);
            if (state == State::open)
                return;
            if (state == State::closed)
                break;
            changed_.wait(lock);
        }
        state_.store(State::filling, std::memory_order_relaxed);
    }
    // The fill runs without the lock, so waiting threads only sleep on the condition.
    CloseAgainUnlessOpened guard{*this};
    fill(context);
    guard.opened = true;
    {
        std::lock_guard lock(mutex_);
        // Pairs with the acquire load in `is_open`, which takes no lock.
        state_.store(State::open, std::memory_order_release);
    }
    changed_.notify_all();
}

} // namespace rt
