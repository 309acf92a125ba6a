/*
 * Drives the lock through the guards of read() and write() while host_view copies its bytes into
 * the host's struct, so the state word and the poison flag are checked in the layout both sides
 * share. Failures come from functions that panic while they hold a guard; unwinding then releases
 * the lock, and panic_message hands the text back for comparison. Locks are local to their test,
 * so no state carries over.
 */
#include "devbind/src/driver/safe/rw_lock.h"
#include "host-interface/host_interface.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace devbind::driver::safe {
namespace {

// The lock's bytes as the host sees them.
QevRwLock host_view(const RawRwLock& lock) {
    QevRwLock view;
    std::memcpy(&view, &lock, sizeof view);
    return view;
}

TEST(RwLock, ValueSitsAfterTheSixteenLockBytes) {
    static_assert(sizeof(RwLock<std::uint64_t>) == 24);
    RwLock<std::uint64_t> lock(0);
    EXPECT_EQ(reinterpret_cast<const char*>(&*lock.read()) - reinterpret_cast<const char*>(&lock),
              16);
}

// The meaning of the state word is shared with the host's build of the lock.
TEST(RwLock, StateWordCountsReadersAndMarksTheWriter) {
    RwLock<std::uint64_t> lock(0);
    EXPECT_EQ(host_view(lock.raw()).state, 0u);
    {
        auto first = lock.read();
        auto second = lock.read(); // shared holders do not exclude each other
        EXPECT_EQ(host_view(lock.raw()).state, 2u);
    }
    EXPECT_EQ(host_view(lock.raw()).state, 0u);
    {
        auto writer = lock.write();
        *writer = 42;
        // The writer sets the thirty low bits, 1073741823, in the same field where two readers
        // gave 2.
        EXPECT_EQ(host_view(lock.raw()).state, (1u << 30) - 1);
    }
    EXPECT_EQ(host_view(lock.raw()).state, 0u);
    EXPECT_EQ(*lock.read(), 42u);
    EXPECT_EQ(host_view(lock.raw()).poisoned, 0);
}

void fail_while_writing(RwLock<std::uint64_t>& lock) {
    auto writer = lock.write();
    *writer = 1;
    rt::panic("failed halfway", {"rw_lock_test.cpp", 1, 1});
}

void fail_while_reading(RwLock<std::uint64_t>& lock) {
    auto reader = lock.read();
    rt::panic("failed while reading", {"rw_lock_test.cpp", 2, 1});
}

// Runs take and returns the text of its panic. A take that returns normally yields "no failure",
// so the comparison fails with readable text; other exception types pass through.
std::string panic_message(void (*take)(RwLock<std::uint64_t>&), RwLock<std::uint64_t>& lock) {
    try {
        take(lock);
    } catch (const rt::Panic& panic) {
        return panic.message();
    }
    return "no failure";
}

void take_shared(RwLock<std::uint64_t>& lock) {
    auto reader = lock.read();
}
void take_exclusive(RwLock<std::uint64_t>& lock) {
    auto writer = lock.write();
}

TEST(RwLock, AFailureUnderTheExclusiveLockPoisonsIt) {
    RwLock<std::uint64_t> lock(0);
    EXPECT_EQ(panic_message(fail_while_writing, lock), "failed halfway");
    EXPECT_EQ(host_view(lock.raw()).poisoned, 1);
    EXPECT_EQ(host_view(lock.raw()).state, 0u);

    // Both kinds of take must panic on a poisoned lock, through the unwrap of its error.
    for (auto take : {take_shared, take_exclusive}) {
        EXPECT_EQ(panic_message(take, lock), "called `Result::unwrap()` on an `Err` value");
        EXPECT_EQ(host_view(lock.raw()).state, 0u); // a failed take leaves the lock free
    }
}

TEST(RwLock, AFailureUnderTheSharedLockDoesNotPoisonIt) {
    RwLock<std::uint64_t> lock(7);
    EXPECT_EQ(panic_message(fail_while_reading, lock), "failed while reading");
    EXPECT_FALSE(lock.raw().is_poisoned());
    EXPECT_EQ(*lock.read(), 7u);
}

// An exception is already in flight when this guard is taken and dropped, so seeing an active
// unwinding at release is not enough to poison; it must have begun while the guard was held.
TEST(RwLock, ATakeBeganDuringUnwindingPoisonsOnlyWhenItsOwnHolderFails) {
    RwLock<std::uint64_t> lock(0);
    struct WritesWhileUnwinding {
        RwLock<std::uint64_t>& lock;
        ~WritesWhileUnwinding() {
            auto writer = lock.write();
            *writer = 9;
        }
    };
    try {
        // Declared before the panic, so its destructor runs during the unwinding.
        WritesWhileUnwinding during{lock};
        rt::panic("unwinding", {"rw_lock_test.cpp", 3, 1});
    } catch (const rt::Panic&) {
    }
    EXPECT_FALSE(lock.raw().is_poisoned());
    EXPECT_EQ(*lock.read(), 9u);
}

} // namespace
} // namespace devbind::driver::safe
