// Fixture objects built with the pass, loaded the way the host loads the plug-in.
#include "metering/signature_seed.h"
#include "metering/tests/child_process.h"
#include "metering/tests/fixtures/probe.h"
#include "metering/tests/fixtures/work.h"
#include "metering/tests/shared_object.h"

#include <cinttypes>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qev::metering {
namespace {

using testing::run_in_child;
using testing::SharedObject;

// The work fixture's counters and routines; the budget starts high enough for any test.
class WorkFixture : public ::testing::Test {
protected:
    void SetUp() override { budget = 1'000'000'000; }

    // Fuel that one call charges, read from the budget.
    template <typename Call>
    std::int64_t fuel_of(Call call) {
        const std::int64_t before = budget;
        call();
        return before - budget;
    }

    // Loaded once per process: an object with initial-exec thread-locals takes static TLS
    // space each time it is loaded.
    static SharedObject& work_object() {
        static SharedObject loaded{QEV_WORK_FIXTURE};
        return loaded;
    }

    SharedObject& object = work_object();
    std::int64_t& budget = object.get<std::int64_t>("__fuel_remaining");
    std::uint64_t& signature = object.get<std::uint64_t>("__runtime_signature");
    std::int64_t& curr_memory = object.get<std::int64_t>("__curr_memory_usage");
    std::int64_t& max_memory = object.get<std::int64_t>("__max_memory_usage");
    std::uint64_t& total_memory = object.get<std::uint64_t>("__total_memory_usage");
    decltype(probe_pending_fuel)& pending_fuel =
        object.get<decltype(probe_pending_fuel)>("probe_pending_fuel");
    decltype(work_loop)& loop = object.get<decltype(work_loop)>("work_loop");
    decltype(work_noop)& noop = object.get<decltype(work_noop)>("work_noop");
};

TEST_F(WorkFixture, FuelGrowsWithTheWorkDone) {
    std::vector<std::int64_t> fuel;
    for (std::uint64_t rounds : {0, 1, 10, 100})
        fuel.push_back(fuel_of([&] { loop(rounds); }));
    const std::int64_t per_round = fuel[1] - fuel[0];
    EXPECT_GT(fuel[0], 0);
    EXPECT_GT(per_round, 0);
    EXPECT_EQ(fuel[2], fuel[0] + 10 * per_round);
    EXPECT_EQ(fuel[3], fuel[0] + 100 * per_round);
    EXPECT_EQ(pending_fuel(), 0);
}

TEST_F(WorkFixture, TheSameWorkChargesTheSameFuelAndSignature) {
    const std::uint64_t before = signature;
    const std::int64_t first = fuel_of([&] { loop(7); });
    const std::uint64_t first_signature = signature ^ before;
    const std::int64_t second = fuel_of([&] { loop(7); });
    EXPECT_EQ(first, second);
    EXPECT_NE(first_signature, 0u);
    EXPECT_EQ(signature, before); // the same constants folded twice cancel out
}

// Costs and constants come from the front end's blocks with data movement left out, so the
// same work charges the same on x86-64 and on aarch64: both trees expect the same figures.
// Sanitizer checks add blocks of their own, and -O0 front-end output differs from -O2's.
TEST_F(WorkFixture, TheSameWorkChargesAlikeOnEveryTarget) {
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the figures are those of an optimised build";
#endif
    if (QEV_SANITIZED)
        GTEST_SKIP() << "sanitizer checks add blocks";
    const std::uint64_t before = signature;
    const std::int64_t fuel =
        fuel_of([&] { object.get<decltype(work_containers)>("work_containers")(500); });
    EXPECT_EQ(fuel, 151042);
    EXPECT_EQ(signature ^ before, 0xb502e87fb42b40d8u);
}

TEST_F(WorkFixture, CalleeReturnFlushesItsCallersBlocksAndNothingBeforeTheCall) {
    const std::int64_t noop_fuel = fuel_of(noop);
    const std::int64_t start = budget;
    CallObservation seen{};
    object.get<decltype(work_observe_call)>("work_observe_call")(&seen);

    EXPECT_GT(seen.pending_before_call, 0);
    EXPECT_EQ(seen.budget_before_call, start);
    EXPECT_EQ(seen.pending_after_call, 0);
    EXPECT_EQ(seen.budget_after_call, start - seen.pending_before_call - noop_fuel);
    EXPECT_EQ(pending_fuel(), 0);
}

TEST_F(WorkFixture, ThrowingPathChargesButDoesNotFlush) {
    const std::int64_t noop_fuel = fuel_of(noop);
    const std::int64_t start = budget;
    EXPECT_THROW(object.get<decltype(work_throw_through)>("work_throw_through")(3), int);
    const std::int64_t pending = pending_fuel();
    EXPECT_GT(pending, 0);
    EXPECT_EQ(budget, start);
    noop(); // the next normal return on this thread flushes what the unwinding left
    EXPECT_EQ(budget, start - pending - noop_fuel);
    EXPECT_EQ(pending_fuel(), 0);
}

TEST_F(WorkFixture, FlushesUpToTheBudgetRunOnAndTheNextEndsTheProcess) {
    const std::int64_t noop_fuel = fuel_of(noop);
    const auto outcome = run_in_child([&] {
        budget = noop_fuel;
        noop();
        std::printf("left %" PRId64 " signature %" PRIu64 "\n", budget, signature);
        noop();
        std::printf("went on\n");
    });
    // The child's first noop folded its constant once: the line must show exactly that state.
    std::uint64_t child_signature = 0;
    ASSERT_EQ(std::sscanf(outcome.output.c_str(), "left 0 signature %" SCNu64, &child_signature), 1)
        << outcome.output;
    EXPECT_EQ(outcome.exit_status, 87);
    EXPECT_EQ(outcome.output, "left 0 signature " + std::to_string(child_signature) +
                                  "\n\nRuntime signature: " + std::to_string(child_signature) +
                                  "\n");
    EXPECT_NE(child_signature, signature); // the child's first flush did fold a signature
}

// Flushes from eight threads at once: each flush's subtraction and fold is one atomic step, so
// the budget falls by exactly the sum of every charge and the signature is the fold of them all.
TEST_F(WorkFixture, ConcurrentFlushesChargeTheSumAndFoldEverySignature) {
    constexpr std::uint32_t threads = 8;
    // Odd, so that what each thread folds is its branch's signature once, not nothing.
    constexpr std::int64_t calls = 20001;
    auto& branch = object.get<decltype(work_branch)>("work_branch");

    std::int64_t expected_fuel = 0;
    std::uint64_t expected_signature = 0;
    std::set<std::uint64_t> branch_signatures;
    for (std::uint32_t which = 0; which < threads; ++which) {
        const std::uint64_t before = signature;
        expected_fuel += calls * fuel_of([&] { branch(which); });
        branch_signatures.insert(signature ^ before);
        expected_signature ^= signature ^ before;
    }
    ASSERT_EQ(branch_signatures.size(), threads) << "each thread must fold a signature of its own";
    ASSERT_NE(expected_signature, 0u);

    const std::int64_t budget_before = budget;
    const std::uint64_t signature_before = signature;
    std::vector<std::int64_t> left_pending(threads, -1);
    std::vector<std::thread> workers;
    for (std::uint32_t which = 0; which < threads; ++which)
        workers.emplace_back([&, which] {
            for (std::int64_t call = 0; call < calls; ++call)
                branch(which);
            left_pending[which] = pending_fuel();
        });
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(budget_before - budget, expected_fuel);
    EXPECT_EQ(signature ^ signature_before, expected_signature);
    EXPECT_EQ(left_pending, std::vector<std::int64_t>(threads, 0));
}

struct MemoryStep {
    enum Kind { allocate, resize, release, new_expression, sized_delete } kind;
    std::size_t size;
    std::size_t new_size;
    std::int64_t curr, max; // the counters after the step
    std::uint64_t total;
};

struct MemoryCase {
    const char* name;
    std::vector<MemoryStep> steps;
};

void PrintTo(const MemoryCase& test, std::ostream* out) {
    *out << test.name;
}

class HostMemory : public WorkFixture, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(HostMemory, CountersFollowTheSites) {
    curr_memory = max_memory = 0;
    total_memory = 0;
    std::vector<void*> blocks;
    for (const MemoryStep& step : GetParam().steps) {
        switch (step.kind) {
        case MemoryStep::allocate:
            blocks.push_back(object.get<decltype(work_alloc)>("work_alloc")(step.size));
            break;
        case MemoryStep::resize:
            blocks.back() = object.get<decltype(work_resize)>("work_resize")(
                blocks.back(), step.size, step.new_size);
            break;
        case MemoryStep::release:
            object.get<decltype(work_release)>("work_release")(
                blocks.empty() ? nullptr : blocks.back(), step.size);
            if (!blocks.empty())
                blocks.pop_back();
            break;
        case MemoryStep::new_expression:
            blocks.push_back(object.get<decltype(work_new)>("work_new")(step.size));
            break;
        case MemoryStep::sized_delete:
            object.get<decltype(work_delete)>("work_delete")(blocks.back(), step.size);
            blocks.pop_back();
            break;
        }
        EXPECT_EQ(curr_memory, step.curr);
        EXPECT_EQ(max_memory, step.max);
        EXPECT_EQ(total_memory, step.total);
    }
    for (void* block : blocks)
        object.get<decltype(work_release)>("work_release")(block, 0);
}

using S = MemoryStep;
INSTANTIATE_TEST_SUITE_P(
    Metering, HostMemory,
    ::testing::Values(
        // The maximum lags by the latest allocation: it is taken before each one.
        MemoryCase{"HundredThenFifty",
                   {{S::allocate, 100, 0, 100, 0, 100}, {S::allocate, 50, 0, 150, 100, 150}}},
        MemoryCase{"ShrinkHundredToForty",
                   {{S::allocate, 100, 0, 100, 0, 100}, {S::resize, 100, 40, 40, 100, 100}}},
        MemoryCase{"GrowHundredToHundredSixty",
                   {{S::allocate, 100, 0, 100, 0, 100}, {S::resize, 100, 160, 160, 100, 160}}},
        // Accounting follows the site: a release of memory no metered site allocated.
        MemoryCase{"ReleasesBelowZero",
                   {{S::release, 30, 0, -30, 0, 0}, {S::allocate, 10, 0, -20, 0, 10}}},
        MemoryCase{"ZeroByteRequestsAreNotCounted",
                   {{S::allocate, 100, 0, 100, 0, 100},
                    {S::allocate, 0, 0, 100, 0, 100},
                    {S::release, 0, 0, 100, 0, 100}}},
        MemoryCase{"NewExpressionAndSizedDelete",
                   {{S::new_expression, 24, 0, 24, 0, 24},
                    {S::sized_delete, 24, 0, 0, 0, 24},
                    {S::new_expression, 8, 0, 8, 0, 32},
                    {S::sized_delete, 8, 0, 0, 0, 32}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeteringLoad, LoadingChangesNoCounter) {
    SharedObject object(QEV_LOAD_FIXTURE);
    EXPECT_EQ(object.get<std::int64_t>("__fuel_remaining"), 10000);
    EXPECT_EQ(object.get<std::uint64_t>("__runtime_signature"), initial_signature);
    for (const char* counter : {"__curr_memory_usage", "__max_memory_usage", "__total_memory_usage",
                                "__devbind_fuel_used", "__devbind_runtime_signature",
                                "__devbind_device_memory_used", "__devbind_host_memory_used"})
        EXPECT_EQ(object.get<std::uint64_t>(counter), 0u) << counter;
    EXPECT_EQ(object.get<decltype(probe_pending_fuel)>("probe_pending_fuel")(), 0);
    EXPECT_EQ(object.get<decltype(probe_pending_signature)>("probe_pending_signature")(), 0u);

    // The unit is metered all the same: its routine charges once called.
    EXPECT_NE(object.get<std::uint64_t()>("load_seed")(), 0u);
    EXPECT_LT(object.get<std::int64_t>("__fuel_remaining"), 10000);
}

} // namespace
} // namespace qev::metering
