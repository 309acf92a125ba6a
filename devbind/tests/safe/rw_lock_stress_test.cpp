// Many threads on one lock, a count of operations each; writers change a pair that readers must
// never see half-changed. Built once more with ThreadSanitizer, which then also checks that the
// lock orders the plain accesses of the pair.
#include "devbind/src/driver/safe/rw_lock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace devbind::driver::safe {
namespace {

struct Pair {
    std::uint64_t first;
    std::uint64_t second;
};

struct Case {
    const char* name;
    int threads;
    int operations;
    int writes_in; // one operation in this many writes
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RwLockStress : public testing::TestWithParam<Case> {};

TEST_P(RwLockStress, ReadersNeverSeeAHalfWrittenPairAndNoWriteIsLost) {
    const Case c = GetParam();
    RwLock<Pair> lock(Pair{0, 0});
    std::vector<std::thread> threads;
    std::vector<int> torn(c.threads, 0);
    std::vector<std::uint64_t> writes(c.threads, 0);
    for (int t = 0; t < c.threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < c.operations; ++i) {
                if ((i + t) % c.writes_in == 0) {
                    auto pair = lock.write();
                    ++(*pair).first;
                    if (i % 16 == 0) {
                        std::this_thread::yield(); // long holds make the others sleep
                    }
                    ++(*pair).second;
                    ++writes[t];
                } else {
                    auto pair = lock.read();
                    if (i % 16 == 0) {
                        std::this_thread::yield();
                    }
                    torn[t] += (*pair).first != (*pair).second;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::uint64_t total = 0;
    for (int t = 0; t < c.threads; ++t) {
        EXPECT_EQ(torn[t], 0) << "thread " << t;
        total += writes[t];
    }
    auto pair = lock.read();
    EXPECT_EQ((*pair).first, total);
    EXPECT_EQ((*pair).second, total);
    EXPECT_EQ(lock.raw().is_poisoned(), false);
}

INSTANTIATE_TEST_SUITE_P(Mixes, RwLockStress,
                         testing::Values(Case{"MostlyReaders", 8, 4000, 16},
                                         Case{"HalfWriters", 8, 4000, 2},
                                         Case{"WritersOnly", 6, 3000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace devbind::driver::safe
