/*
 * Checks how references share one block of two counts and an object: where these sit, when the
 * object is released and when the block itself goes. The tests mostly put a Tracked object in the
 * block, whose destructor adds to a counter in the test body, then clone, move or reset references
 * and read the counts straight from the block. That counter must outlive the references, because
 * the last of them writes to it. The closing test clones and releases from several threads at
 * once.
 */
#include "devbind/src/driver/safe/counted.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace devbind::driver::safe {
namespace {

// Counts the releases of its object; the value shows which object was released.
struct Tracked {
    int value;
    int* releases;
    Tracked(int v, int* r) : value(v), releases(r) {}
    Tracked(Tracked&& other) noexcept : value(other.value), releases(other.releases) {
        // The moved-from object gives up the counter, or its own destruction would be counted as a
        // second release.
        other.releases = nullptr;
    }
    ~Tracked() {
        if (releases != nullptr) {
            ++*releases;
        }
    }
};

// Call this and weak() only on a reference that holds a block, since both read through its
// pointer.
std::uint64_t strong(const CountedRef<Tracked>& ref) {
    return ref.block()->strong.load();
}
std::uint64_t weak(const CountedRef<Tracked>& ref) {
    return ref.block()->weak.load();
}

TEST(CountedBlock, ObjectSitsAfterTheTwoCounts) {
    struct Word {
        void* a;
        void* b;
    };
    static_assert(offsetof(CountedBlock<Word>, strong) == 0);
    static_assert(offsetof(CountedBlock<Word>, weak) == 8);
    static_assert(offsetof(CountedBlock<Word>, object) == 16);
    // Two counts of 8 bytes and two pointers of 8 bytes make 8 + 8 + 16 = 32, with no padding.
    static_assert(sizeof(CountedBlock<Word>) == 32);
    static_assert(sizeof(CountedRef<Word>) == sizeof(void*));
}

TEST(CountedRef, MakeStartsWithBothCountsOne) {
    int releases = 0;
    auto ref = CountedRef<Tracked>::make(7, &releases);
    EXPECT_EQ(strong(ref), 1u);
    EXPECT_EQ(weak(ref), 1u);
    EXPECT_EQ(ref->value, 7);
    // Dereferencing leads to the object inside the block and not to a copy.
    EXPECT_EQ(&*ref, &ref.block()->object);
}

TEST(CountedRef, LastReferenceReleasesTheObjectOnce) {
    int releases = 0;
    auto first = CountedRef<Tracked>::make(1, &releases);
    auto second = first.clone();
    EXPECT_EQ(second.block(), first.block());
    EXPECT_EQ(strong(first), 2u);
    // A clone raises only the strong count; the strong references share a single weak one.
    EXPECT_EQ(weak(first), 1u);

    first.reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(strong(second), 1u);

    second.reset();
    EXPECT_EQ(releases, 1);
    second.reset(); // an empty reference gives nothing back
    EXPECT_EQ(releases, 1);
}

TEST(CountedRef, MoveLeavesTheSourceEmpty) {
    int releases = 0;
    auto source = CountedRef<Tracked>::make(1, &releases);
    auto* block = source.block();
    CountedRef<Tracked> target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(target.block(), block);
    EXPECT_EQ(strong(target), 1u);
    { CountedRef<Tracked> moved_from(std::move(source)); }
    // Neither the emptied source nor the reference made from it holds a count, so their ends
    // release nothing while `target` still holds its 1.
    EXPECT_EQ(releases, 0);
}

TEST(CountedRef, MoveAssignmentGivesBackTheOldReference) {
    int old_releases = 0;
    int new_releases = 0;
    auto target = CountedRef<Tracked>::make(1, &old_releases);
    auto source = CountedRef<Tracked>::make(2, &new_releases);
    target = std::move(source);
    // `target` was the only holder of the first block, so the assignment releases that object at
    // once. The second block's count moves over without rising.
    EXPECT_EQ(old_releases, 1);
    EXPECT_EQ(new_releases, 0);
    EXPECT_FALSE(source);
    EXPECT_EQ(target->value, 2);
    EXPECT_EQ(strong(target), 1u);
}

TEST(CountedRef, MoveAssignmentOfTheSameBlockKeepsOneCount) {
    int releases = 0;
    auto target = CountedRef<Tracked>::make(1, &releases);
    auto other = target.clone();
    target = std::move(other);
    // Both references held the same block, at a count of 2. The assignment gives back the one
    // `target` had and takes over the one from `other`, which leaves 1.
    EXPECT_EQ(strong(target), 1u);
    EXPECT_EQ(releases, 0);

    auto& alias = target;
    // A self-move must leave the reference as it was. Giving back the old count first would
    // release the very object that is to be kept.
    target = std::move(alias);
    ASSERT_TRUE(target);
    EXPECT_EQ(strong(target), 1u);
    EXPECT_EQ(releases, 0);
}

TEST(CountedRef, RawRoundTripKeepsTheCounts) {
    int releases = 0;
    auto ref = CountedRef<Tracked>::make(3, &releases);
    auto kept = ref.clone();
    CountedBlock<Tracked>* raw = std::move(ref).into_raw();
    EXPECT_FALSE(ref);
    EXPECT_EQ(raw, kept.block());
    // One count belongs to `kept` and the other now to the raw pointer.
    EXPECT_EQ(raw->strong.load(), 2u);

    auto back = CountedRef<Tracked>::from_raw(raw);
    // from_raw() takes over the pointer's count and adds none, so this stays at 2 and does not
    // become 3.
    EXPECT_EQ(strong(back), 2u);
    back.reset();
    kept.reset();
    EXPECT_EQ(releases, 1);
}

TEST(CountedRef, ObjectIsReleasedBeforeTheBlockWhileAWeakCountRemains) {
    int releases = 0;
    auto ref = CountedRef<Tracked>::make(4, &releases);
    CountedBlock<Tracked>* block = ref.block();
    block->weak.fetch_add(1); // as a weak holder on the host's side would
    ref.reset();
    EXPECT_EQ(releases, 1);
    // The weak count was 2: the shared one, given back once the object was released, and the one
    // added above.
    EXPECT_EQ(block->weak.load(), 1u); // the block is still there for that holder
    // No reference is left to free the block, so the test does it by hand in the weak holder's
    // place. The object has already been released and must not be released again.
    CountedRef<Tracked>::free_block(block);
}

TEST(CountedRef, ConstructorFailureFreesTheBlock) {
    struct Throws {
        explicit Throws(int) { throw 5; }
    };
    EXPECT_THROW(CountedRef<Throws>::make(0), int); // the sanitizer tree reports a leak
}

TEST(CountedRef, ConcurrentClonesAndReleasesReleaseOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    // A plain int is enough: the last release alone writes it, and that happens on this thread
    // after every join.
    int releases = 0;
    {
        auto ref = CountedRef<Tracked>::make(5, &releases);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The clone is made on this thread and moved into the new one, so each thread starts
            // with a count of its own and gives it back before the join returns.
            threads.emplace_back([own = ref.clone()] {
                for (int i = 0; i < kRounds; ++i) {
                    auto copy = own.clone();
                    auto again = copy.clone();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // After 8 × 2000 × 2 + 8 = 32008 clones and as many releases, a single lost update would
        // show here.
        EXPECT_EQ(strong(ref), 1u);
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);
}

} // namespace
} // namespace devbind::driver::safe
