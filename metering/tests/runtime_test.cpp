// The flush and the budget test, driven through the accumulators directly.
#include "metering/runtime.h"
#include "metering/signature_seed.h"
#include "metering/tests/child_process.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qev::metering {
namespace {

using testing::run_in_child;

// Expected signatures are written as this value XORed with the flushed parts, so the cases hold
// whatever the seed is.
constexpr std::uint64_t start = initial_signature;

// What the calling thread accumulated before the flush; fuel adds to what is still pending.
struct Flush {
    std::int64_t fuel;
    std::uint64_t signature;
};

// Adds to the calling thread's accumulators instead of setting them, so fuel that an earlier flush
// left pending counts in this one.
void flush(const Flush& pending) {
    __thread_local_fuel_used += pending.fuel;
    __thread_local_runtime_signature ^= pending.signature;
    __commit_tls();
}

// Used both by the child to print its state and by the cases to build the expected text, so the
// two cannot differ in format.
std::string ran_on(std::int64_t left, std::uint64_t signature, std::int64_t pending = 0) {
    char line[128];
    std::snprintf(line, sizeof line, "left %" PRId64 " signature %" PRIu64 " pending %" PRId64 "\n",
                  left, signature, pending);
    return line;
}

// The pending part is thread-local, so this must run on the thread that did the flushing.
std::string state_line() {
    return ran_on(__fuel_remaining, __runtime_signature, __thread_local_fuel_used);
}

// What a child prints when its budget runs out. No state line follows, because the flush does not
// return.
std::string ran_out(std::uint64_t signature) {
    return "\nRuntime signature: " + std::to_string(signature) + "\n";
}

struct BudgetCase {
    const char* name;
    std::optional<std::int64_t> budget; // none: the initial budget
    std::vector<Flush> flushes;
    int exit_status;
    std::string output;
};

void PrintTo(const BudgetCase& test, std::ostream* out) {
    *out << test.name;
}

class Budget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, FlushesChargeAndEndTheProcessBelowZero) {
    const BudgetCase& test = GetParam();
    // The body runs in a child process because a flush may end its process with status 87. In that
    // case the state line below is never printed, and the output holds the signature line alone.
    const auto outcome = run_in_child([&] {
        if (test.budget)
            __fuel_remaining = *test.budget;
        for (const Flush& pending : test.flushes)
            flush(pending);
        std::fputs(state_line().c_str(), stdout);
    });
    EXPECT_EQ(outcome.exit_status, test.exit_status);
    EXPECT_EQ(outcome.output, test.output);
}

// Fuel is charged first and tested after: 10000 leaves 0 and the child runs on, then 1 more gives
// -1 and ends it. Signatures combine by XOR, so 0x1 and 0x2 leave start ^ 0x3. A flush of -3
// charges nothing and stays pending; the next 5 makes it 2, and a budget of 10 drops to 8.
INSTANTIATE_TEST_SUITE_P(
    Metering, Budget,
    ::testing::Values(
        BudgetCase{"ExactBudgetLeavesZeroAndRunsOn", {}, {{10000, 0x5}}, 0, ran_on(0, start ^ 0x5)},
        BudgetCase{"SplitFlushesTotallingTheBudget",
                   {},
                   {{4000, 0x1}, {6000, 0x2}},
                   0,
                   ran_on(0, start ^ 0x3)},
        // The line shows the signature without the flushing thread's own pending part.
        BudgetCase{
            "OneMoreUnitEndsTheProcess", {}, {{10000, 0x5}, {1, 0x30}}, 87, ran_out(start ^ 0x5)},
        BudgetCase{"NegativeBudgetEndsAtTheFirstFuelledFlush",
                   -1,
                   {{0, 0x8}, {1, 0x10}},
                   87,
                   ran_out(start ^ 0x8)},
        BudgetCase{"SignatureOnlyFlushTestsNoBudget", -5, {{0, 0x40}}, 0, ran_on(-5, start ^ 0x40)},
        BudgetCase{"FuelBelowOneStaysPending", 10, {{-3, 0}}, 0, ran_on(10, start, -3)},
        BudgetCase{
            "PendingNegativeFuelOffsetsTheNext", 10, {{-3, 0}, {5, 0}}, 0, ran_on(8, start)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeteringExit, FlushDuringExitOnTheSameThreadReturnsQuietly) {
    const auto outcome = run_in_child([] {
        // Registered before the budget runs out, so its line in the output also shows that the
        // process ends through exit handlers.
        std::atexit([] {
            // The budget is already below zero here. This flush has to return, since calling exit
            // again from an exit handler is undefined behaviour.
            flush({7, 0x2});
            std::fputs("handler returned\n", stdout);
        });
        // With nothing left, the next charge of 1 takes the budget to -1.
        __fuel_remaining = 0;
        flush({1, 0x1});
        std::fputs("went on\n", stdout);
    });
    EXPECT_EQ(outcome.exit_status, 87);
    EXPECT_EQ(outcome.output, ran_out(start) + "handler returned\n");
}

TEST(MeteringExit, TheLineIsWrittenBeforeAnyExitHandlerRuns) {
    const auto outcome = run_in_child([] {
        // Ends the process the moment the exit handlers start, before stdio's own flush.
        std::atexit([] { _exit(3); });
        __fuel_remaining = 0;
        flush({1, 0x1});
    });
    EXPECT_EQ(outcome.exit_status, 3);
    EXPECT_EQ(outcome.output, ran_out(start));
}

// While one thread runs the exit handlers, another that runs out must not go on working.
TEST(MeteringExit, AnotherThreadRunningOutWhileTheProcessExitsIsParked) {
    // Both flags are static so that the lambdas need no capture: std::atexit takes a plain
    // function pointer, and a capturing lambda does not convert to one.
    static std::atomic<bool> go{false};
    static std::atomic<bool> went_on{false};
    const auto outcome = run_in_child([] {
        std::thread([] {
            // Holds this thread back until the exit handler is running, so that its flush falls
            // inside the process's exit.
            while (!go.load())
                std::this_thread::yield();
            flush({3, 0x4});
            went_on.store(true);
        }).detach();
        std::atexit([] {
            // The other thread may change the budget at the same time, hence the atomic access. A
            // value other than `before` shows that its charge of 3 has arrived; the deadline keeps
            // a thread that never charges from hanging the test.
            const std::int64_t before = std::atomic_ref(__fuel_remaining).load();
            go.store(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::atomic_ref(__fuel_remaining).load() == before &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // The charge becomes visible before the other thread could set `went_on`. The pause
            // gives a thread that was not parked time to set it, or the test could pass too early.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::fputs(went_on.load() ? "other thread went on\n" : "other thread parked\n", stdout);
        });
        __fuel_remaining = 0;
        flush({1, 0x1});
    });
    EXPECT_EQ(outcome.exit_status, 87);
    EXPECT_EQ(outcome.output, ran_out(start) + "other thread parked\n");
}

} // namespace
} // namespace qev::metering
