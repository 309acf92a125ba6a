#include "devbind/src/driver/safe/rw_lock.h"

#include "host-interface/host_interface.h"

#include <climits>
#include <cstddef>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace devbind::driver::safe {

struct RawRwLockLayout {
    static_assert(sizeof(RawRwLock) == sizeof(QevRwLock));
    static_assert(offsetof(RawRwLock, state_) == offsetof(QevRwLock, state));
    static_assert(offsetof(RawRwLock, writer_wake_) == offsetof(QevRwLock, writer_wake));
    static_assert(offsetof(RawRwLock, poisoned_) == offsetof(QevRwLock, poisoned));
    static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && sizeof(std::atomic<bool>) == 1);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

namespace {

constexpr std::uint32_t kReader = 1;
constexpr std::uint32_t kMask = (1u << 30) - 1;
constexpr std::uint32_t kWriteLocked = kMask;
constexpr std::uint32_t kMaxReaders = kMask - 1;
constexpr std::uint32_t kReadersWaiting = 1u << 30;
constexpr std::uint32_t kWritersWaiting = 1u << 31;

bool is_unlocked(std::uint32_t state) {
    return (state & kMask) == 0;
}

bool is_read_lockable(std::uint32_t state) {
    return (state & kMask) < kMaxReaders && (state & (kReadersWaiting | kWritersWaiting)) == 0;
}

// Sleeping and waking go to the kernel directly, keyed by the word's address. The host and the
// plug-in each carry their own copy of this code, and std::atomic::wait/notify would not do:
// the C++ library skips the wake when its own table of sleepers, one per loaded module, shows
// none, so a sleeper on the host's side would never hear the plug-in's unlock.

// Sleeps while `word` holds `expected`; may return early, so callers look again.
void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}

// Gives the number of sleepers woken.
long wake(const std::atomic<std::uint32_t>& word, int sleepers) {
    return syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
                   sleepers, nullptr, nullptr, 0);
}

} // namespace

void RawRwLock::lock_shared() noexcept {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    if (!is_read_lockable(state) ||
        !state_.compare_exchange_weak(state, state + kReader, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        lock_shared_contended();
    }
}

void RawRwLock::lock_shared_contended() noexcept {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    for (;;) {
        if (is_read_lockable(state)) {
            if (state_.compare_exchange_weak(state, state + kReader, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return;
            }
            continue;
        }
        if ((state & kMask) == kMaxReaders) {
            // Nobody would wake a reader that sleeps here: only the last reader's unlock wakes.
            std::this_thread::yield();
            state = state_.load(std::memory_order_relaxed);
            continue;
        }
        if ((state & kReadersWaiting) == 0) {
            if (!state_.compare_exchange_weak(state, state | kReadersWaiting,
                                              std::memory_order_relaxed)) {
                continue;
            }
            state |= kReadersWaiting;
        }
        sleep_while(state_, state);
        state = state_.load(std::memory_order_relaxed);
    }
}

void RawRwLock::unlock_shared() noexcept {
    std::uint32_t state = state_.fetch_sub(kReader, std::memory_order_release) - kReader;
    // Readers only sleep on a read-locked lock behind a waiting writer, so the last reader out
    // has something to do only when a writer waits.
    if (is_unlocked(state) && (state & kWritersWaiting) != 0) {
        wake_writer_or_readers(state);
    }
}

void RawRwLock::lock() noexcept {
    std::uint32_t unlocked = 0;
    if (!state_.compare_exchange_strong(unlocked, kWriteLocked, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        lock_contended();
    }
}

void RawRwLock::lock_contended() noexcept {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    // Once this writer has slept, others may sleep as well: keep the bit when taking the lock so
    // that the unlock wakes them.
    std::uint32_t other_writers_waiting = 0;
    for (;;) {
        if (is_unlocked(state)) {
            if (state_.compare_exchange_weak(state, state | kWriteLocked | other_writers_waiting,
                                             std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return;
            }
            continue;
        }
        if ((state & kWritersWaiting) == 0 &&
            !state_.compare_exchange_weak(state, state | kWritersWaiting,
                                          std::memory_order_relaxed)) {
            continue;
        }
        other_writers_waiting = kWritersWaiting;
        // Read the wake-up word before looking at the state again: a wake-up after this read
        // changes the word, and the wait below then returns at once.
        std::uint32_t wake_count = writer_wake_.load(std::memory_order_acquire);
        state = state_.load(std::memory_order_relaxed);
        if (is_unlocked(state) || (state & kWritersWaiting) == 0) {
            continue;
        }
        sleep_while(writer_wake_, wake_count);
        state = state_.load(std::memory_order_relaxed);
    }
}

void RawRwLock::unlock() noexcept {
    std::uint32_t state = state_.fetch_sub(kWriteLocked, std::memory_order_release) - kWriteLocked;
    if ((state & (kReadersWaiting | kWritersWaiting)) != 0) {
        wake_writer_or_readers(state);
    }
}

// Called with the lock free. A writer or reader that takes the lock meanwhile wakes the
// sleepers at its own unlock, so a failed exchange here leaves nothing undone.
void RawRwLock::wake_writer_or_readers(std::uint32_t state) noexcept {
    if (state == kWritersWaiting) {
        if (state_.compare_exchange_strong(state, 0, std::memory_order_relaxed)) {
            writer_wake_.fetch_add(1, std::memory_order_release);
            wake(writer_wake_, 1);
            return;
        }
    }
    if (state == (kReadersWaiting | kWritersWaiting)) {
        // Prefer a writer, but leave the readers' bit for the readers.
        if (!state_.compare_exchange_strong(state, kReadersWaiting, std::memory_order_relaxed)) {
            return;
        }
        writer_wake_.fetch_add(1, std::memory_order_release);
        if (wake(writer_wake_, 1) > 0) {
            return; // that writer's unlock wakes the readers
        }
        // No writer was asleep to take the wake-up (one about to sleep sees the changed word and
        // takes the lock instead): wake the readers, lest they sleep with the lock free.
        state = kReadersWaiting;
    }
    if (state == kReadersWaiting) {
        if (state_.compare_exchange_strong(state, 0, std::memory_order_relaxed)) {
            wake(state_, INT_MAX);
        }
    }
}

} // namespace devbind::driver::safe
