#pragma once
// A process-wide cell filled at most once. Users read its state with one acquire load; the
// first user fills it while later ones wait. A fill that ends in an unrecoverable failure
// leaves the cell empty, so the next user fills it afresh. (std::call_once is not used: what it
// does after a throwing initialiser differs between the standard libraries of our targets.)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

namespace devbind {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;
    // The content, once stored, is never destroyed: it lives until the process ends.
    ~OnceCell() = default;

    // The content, or null while the cell is not filled.
    const T* get() const noexcept {
        return state_.load(std::memory_order_acquire) == State::filled ? content() : nullptr;
    }

    // The content, filling the cell with `fill()` first when it is empty.
    template <class Fill>
    const T& get_or_fill(Fill&& fill) {
        if (const T* stored = get()) [[likely]]
            return *stored;
        return fill_slow(fill);
    }

private:
    enum class State : std::uint8_t { empty, filling, filled };

    template <class Fill>
    [[gnu::noinline]] const T& fill_slow(Fill& fill) {
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                const State state = state_.load(std::memory_order_relaxed);
                if (state == State::filled)
                    return *content();
                if (state == State::empty)
                    break;
                changed_.wait(lock);
            }
            state_.store(State::filling, std::memory_order_relaxed);
        }
        // The fill runs without the lock, so waiting threads only sleep on the condition.
        EmptyAgainUnlessFilled guard{*this};
        ::new (static_cast<void*>(storage_)) T(fill());
        guard.filled = true;
        {
            std::lock_guard lock(mutex_);
            state_.store(State::filled, std::memory_order_release);
        }
        changed_.notify_all();
        return *content();
    }

    struct EmptyAgainUnlessFilled {
        OnceCell& cell;
        bool filled = false;
        ~EmptyAgainUnlessFilled() {
            if (filled)
                return;
            {
                std::lock_guard lock(cell.mutex_);
                cell.state_.store(State::empty, std::memory_order_relaxed);
            }
            cell.changed_.notify_all();
        }
    };

    const T* content() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

    std::atomic<State> state_{State::empty};
    std::mutex mutex_;
    std::condition_variable changed_;
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace devbind
