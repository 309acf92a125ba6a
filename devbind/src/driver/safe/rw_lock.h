#pragma once
// The reader-writer lock of the context's byte counts, in the 16 bytes the host interface fixes:
// a state word, a writer wake-up word and a poison flag. The host takes the same locks with its
// own build of this code, so the protocol below is part of the interface. std::shared_mutex has
// neither the size nor the poison flag. Sleepers wait on the words themselves (the kernel's
// futex), so a wake from either side's copy reaches a sleeper on the other.
//
// State word: the low 30 bits count the readers, or are all ones while a writer holds the lock;
// bit 30 says readers sleep on the state word, bit 31 that writers sleep on the wake-up word.
// Waiting writers keep new readers out, so a stream of readers cannot starve a writer.
#include "devbind/src/driver/safe/unwrap.h"
#include "rt/panic.h"

#include <atomic>
#include <cstdint>
#include <exception>

namespace devbind::driver::safe {

class RawRwLock {
public:
    constexpr RawRwLock() noexcept = default;
    RawRwLock(const RawRwLock&) = delete;
    RawRwLock& operator=(const RawRwLock&) = delete;

    void lock_shared() noexcept;
    void unlock_shared() noexcept;
    void lock() noexcept;
    void unlock() noexcept;

    // Set when a holder of the exclusive lock ended with an unrecoverable failure.
    bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_relaxed); }
    void poison() noexcept { poisoned_.store(true, std::memory_order_relaxed); }

private:
    void lock_shared_contended() noexcept;
    void lock_contended() noexcept;
    void wake_writer_or_readers(std::uint32_t state) noexcept;

    std::atomic<std::uint32_t> state_{0};
    std::atomic<std::uint32_t> writer_wake_{0};
    std::atomic<bool> poisoned_{false};
    std::uint8_t padding_[7]{};

    friend struct RawRwLockLayout;
};

static_assert(sizeof(RawRwLock) == 16);
static_assert(alignof(RawRwLock) == 4);

// A value behind a RawRwLock, at byte 16 for an 8-byte value. Taking a poisoned lock is the
// unrecoverable failure of unwrapping an error: the value may be half-written.
template <class T>
class RwLock {
public:
    constexpr explicit RwLock(T value) noexcept : value_(value) {}

    class ReadGuard {
    public:
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        ~ReadGuard() { lock_.lock_.unlock_shared(); }
        const T& operator*() const noexcept { return lock_.value_; }

    private:
        friend class RwLock;
        explicit ReadGuard(const RwLock& lock) noexcept : lock_(lock) {}
        const RwLock& lock_;
    };

    class WriteGuard {
    public:
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        ~WriteGuard() {
            if (std::uncaught_exceptions() > exceptions_at_take_) {
                lock_.lock_.poison();
            }
            lock_.lock_.unlock();
        }
        T& operator*() const noexcept { return lock_.value_; }

    private:
        friend class RwLock;
        explicit WriteGuard(RwLock& lock) noexcept
            : lock_(lock), exceptions_at_take_(std::uncaught_exceptions()) {}
        RwLock& lock_;
        int exceptions_at_take_;
    };

    ReadGuard read(rt::Location where = rt::Location::current()) const {
        lock_.lock_shared();
        if (lock_.is_poisoned()) {
            lock_.unlock_shared();
            panic_unwrap_err(where);
        }
        return ReadGuard(*this);
    }

    WriteGuard write(rt::Location where = rt::Location::current()) {
        lock_.lock();
        if (lock_.is_poisoned()) {
            lock_.unlock();
            panic_unwrap_err(where);
        }
        return WriteGuard(*this);
    }

    const RawRwLock& raw() const noexcept { return lock_; }

private:
    mutable RawRwLock lock_; // shared holders of a const value still change the lock word
    T value_;
};

} // namespace devbind::driver::safe
