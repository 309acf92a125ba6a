// The host and the plug-in take the same locks with their own copies of the code. A sleeper on
// one side must be woken by an unlock on the other.
#include "devbind/src/driver/safe/rw_lock.h"
#include "host-interface/host_interface.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

namespace devbind::driver::safe {
namespace {

using LockFunction = void (*)(RawRwLock*);

std::uint32_t state_word(const RawRwLock& lock) {
    QevRwLock view;
    std::memcpy(&view, &lock, sizeof view);
    return view.state;
}

struct Case {
    const char* name;
    bool sleeper_reads;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class CrossModule : public ::testing::TestWithParam<Case> {};

TEST_P(CrossModule, AnUnlockInTheOtherCopyWakesASleeperInThisOne) {
    void* module = dlopen(QEV_LOCK_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto other_lock = reinterpret_cast<LockFunction>(dlsym(module, "lock_module_lock"));
    auto other_unlock = reinterpret_cast<LockFunction>(dlsym(module, "lock_module_unlock"));
    ASSERT_TRUE(other_lock && other_unlock);

    RawRwLock lock;
    other_lock(&lock);
    std::atomic<bool> taken{false};
    std::thread sleeper([&] {
        if (GetParam().sleeper_reads) {
            lock.lock_shared();
            lock.unlock_shared();
        } else {
            lock.lock();
            lock.unlock();
        }
        taken = true;
    });
    // Wait until the sleeper has announced itself, then give it time to fall asleep.
    const std::uint32_t waiting_bit = GetParam().sleeper_reads ? 1u << 30 : 1u << 31;
    while ((state_word(lock) & waiting_bit) == 0) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other_unlock(&lock);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!taken && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!taken) {
        // The sleeper would never wake, and neither would this test's end.
        ADD_FAILURE() << "the sleeper missed the other copy's wake-up";
        std::fflush(stdout);
        std::_Exit(1);
    }
    sleeper.join();
    EXPECT_EQ(state_word(lock), 0u);
    dlclose(module);
}

INSTANTIATE_TEST_SUITE_P(Sleepers, CrossModule,
                         ::testing::Values(Case{"writer", false}, Case{"reader", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace devbind::driver::safe
