/*
 * Exercises OnceCell, a cell that a caller's function fills on first use and that hands out the
 * stored value from then on. The single-threaded tests check what a use is charged, that a later
 * function is ignored once the cell is full, and that a throwing fill leaves the cell empty. The
 * threaded tests hold their workers on an atomic flag and sleep inside the fill, so that callers
 * arrive while a fill is still in progress.
 */
#include "devbind/src/once_cell.h"
#include "devbind/tests/flushed_counters.h"
#include "rt/panic.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace devbind {
namespace {

// A type of its own, so that no other exception can satisfy EXPECT_THROW or the catch below.
struct Failed {};

using testing::Flushed;

// Waiting for and claiming the first fill is the runtime's metered routine; the fill is the
// caller's own code (here, like the binding's loaders, not metered), and a filled cell is one
// load.
TEST(OnceCell, OnlyTheFirstUseChargesFuelAndFoldsTheSignature) {
    OnceCell<int> cell;
    const Flushed before = Flushed::now();
    EXPECT_EQ(cell.get_or_fill([] { return 7; }), 7);
    const Flushed filled = Flushed::now();
    EXPECT_LT(filled.fuel_remaining, before.fuel_remaining);
    EXPECT_NE(filled.signature, before.signature);
    EXPECT_EQ(cell.get_or_fill([] { return 8; }), 7);
    // The whole snapshot is compared, so a use of the filled cell may change neither fuel nor
    // signature.
    EXPECT_EQ(Flushed::now(), filled);
}

TEST(OnceCell, FillsOnceAndKeepsTheContent) {
    OnceCell<std::string> cell;
    EXPECT_EQ(cell.get(), nullptr);
    int fills = 0;
    const std::string& first = cell.get_or_fill([&] {
        ++fills;
        return std::string("table");
    });
    const std::string& second = cell.get_or_fill([&] {
        ++fills;
        return std::string("other");
    });
    EXPECT_EQ(fills, 1);
    // Equal addresses, not just equal text, show that both uses refer to the stored object and not
    // to copies.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(cell.get(), &first);
    EXPECT_EQ(first, "table");
}

TEST(OnceCell, AFailedFillLeavesItEmptyAndTheNextUseFillsAgain) {
    OnceCell<int> cell;
    EXPECT_THROW(cell.get_or_fill([]() -> int { throw Failed{}; }), Failed);
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_THROW(cell.get_or_fill([]() -> int { throw Failed{}; }), Failed);
    EXPECT_EQ(cell.get_or_fill([] { return 7; }), 7);
}

TEST(OnceCell, ConcurrentFirstUsersSeeOneFill) {
    OnceCell<int> cell;
    std::atomic<int> fills{0};
    std::atomic<bool> go{false};
    std::vector<const int*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = &cell.get_or_fill([&] {
                ++fills;
                // Keeps the fill open long enough for the other threads to reach the cell before
                // it is full.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 42;
            });
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(fills.load(), 1);
    for (const int* value : seen)
        EXPECT_EQ(value, seen.front());
}

// A waiting thread does not inherit another thread's failure: it fills the cell itself.
TEST(OnceCell, WaitersOfAFailedFillFillItThemselves) {
    OnceCell<int> cell;
    std::atomic<int> attempts{0};
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            try {
                EXPECT_EQ(cell.get_or_fill([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    // The old value is tested, so the first attempt sees 0 and throws, while the
                    // second sees 1 and returns 5.
                    if (attempts++ == 0)
                        throw Failed{};
                    return 5;
                }),
                          5);
            } catch (const Failed&) {
                ++failures;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(attempts.load(), 2);
}

} // namespace
} // namespace devbind
