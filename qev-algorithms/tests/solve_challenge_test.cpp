// solve_challenge on the stand-in driver with the development module: what it saves, what it
// launches, and how it gives back everything it took on every road out, failures included.
#include "metering/counters.h"
#include "platform/module/gpu_budget_client.h"
#include "qev-algorithms/tests/saved_solutions.h"
#include "qev-algorithms/tests/standin_fixture.h"
#include "qev-binary/src/error_chain.h"
#include "qev-binary/src/solver.h"
#include "qev-challenges/src/hypergraph/solution.h"
#include "rt/panic.h"

#include <array>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace tarnvel::test {
namespace {

// Device buffers made and freed during a call, read from the driver's trace: each allocation
// is filled (zeroed or copied into) right after it is made, so the fill names its address.
struct BufferLedger {
    std::size_t made = 0;
    // Stays 0 when no launch succeeds.
    std::size_t alive_at_first_launch = 0;
    // Also true when nothing was freed, so the tests check it together with `alive` being empty.
    bool freed_newest_first = true;
    // Addresses in the order they were made, so the back is the newest.
    std::vector<std::string> alive;
};

std::string first_argument(const std::string& arguments) {
    return arguments.substr(0, arguments.find(','));
}

// Replays the trace as a stack of addresses. The Challenge's own buffers do not appear: they are
// uploaded before solve() clears the trace and are still held when the tests read it.
BufferLedger ledger(const std::vector<standin::TracedCall>& calls) {
    BufferLedger ledger;
    bool allocated = false, launched = false;
    for (const standin::TracedCall& call : calls) {
        if (call.entry_point == "cuMemAllocAsync") {
            // Set anew by each allocation, so a failed one leaves no buffer waiting for its fill.
            allocated = call.result == 0;
        } else if (allocated && (call.entry_point == "cuMemsetD8Async" ||
                                 call.entry_point == "cuMemcpyHtoDAsync_v2")) {
            // Made, whether or not the fill then failed.
            allocated = false;
            // Only the first fill after an allocation gets here; a later copy into the same buffer
            // finds `allocated` false and counts nothing.
            ++ledger.made;
            ledger.alive.push_back(first_argument(call.arguments));
        } else if (call.result != 0) {
            // From here on only successful calls count: a failed free leaves its buffer alive, and
            // a failed launch is not the first launch. The fill branch has to come before this
            // test, since a failed fill still proves that the buffer was made.
            continue;
        } else if (call.entry_point == "cuMemFreeAsync") {
            const std::string freed = first_argument(call.arguments);
            if (ledger.alive.empty() || ledger.alive.back() != freed)
                ledger.freed_newest_first = false;
            // Removed wherever it stands, so one free out of order clears the flag but does not
            // leave the address listed as alive.
            std::erase(ledger.alive, freed);
        } else if (call.entry_point == "cuLaunchKernel" && !launched) {
            launched = true;
            ledger.alive_at_first_launch = ledger.alive.size();
        }
    }
    return ledger;
}

// Each solve() gives stream_ and module_ away, so a test that solves again calls renew_handles()
// first. The driver's handles are kept as text because the tests look for them in the trace after
// the objects are gone.
class SolveChallenge : public StandinTest {
protected:
    void SetUp() override {
        // The base makes stream_ and module_, which note_handles() reads.
        StandinTest::SetUp();
        note_handles();
    }

    // A new stream and module after a call has taken the earlier ones.
    void renew_handles() {
        stream_ = context_->new_stream().unwrap();
        module_ = context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
        note_handles();
    }

    // Has to run again after stream_ or module_ is replaced if the test ends with
    // expect_stream_then_module_released_last(), which finds the two releases by this text.
    void note_handles() {
        driver_stream_ = hex(stream_->driver_stream());
        driver_module_ = hex(module_->driver_module());
    }

    static std::string hex(const void* handle) {
        std::ostringstream text;
        // The form must be the one the trace uses for handles, as the two are compared as text.
        text << handle;
        return text.str();
    }

    // Hands the solver the last references to the module and the stream.
    rt::Result<void, qev::ErrorChain> solve(const Challenge& challenge,
                                            std::int32_t max_threads_per_block = 1024) {
        QevDeviceProp prop{};
        prop.maxThreadsPerBlock = max_threads_per_block;
        // Cleared right before the call, so that the trace holds the solve alone and not the
        // uploads of challenge_for().
        control.trace_clear();
        // into_raw() gives up a reference without releasing it: from here on the solver has to
        // release both, on failure as well.
        return solve_challenge(
            reinterpret_cast<const QevChallenge*>(&challenge), &saved_, &save_table, nullptr,
            reinterpret_cast<QevCudaModuleBlock*>(std::move(module_).into_raw()),
            reinterpret_cast<QevCudaStreamBlock*>(std::move(stream_).into_raw()), &prop);
    }

    // Failed calls are included, in trace order: the size is the number of attempts and the front
    // is the first one.
    std::vector<std::string> entry_points_named(const std::string& name) const {
        std::vector<std::string> found;
        for (const standin::TracedCall& call : control.trace())
            if (call.entry_point == name)
                found.push_back(call.arguments);
        return found;
    }

    // The stream, then the module, are the last handles the call gives back.
    void expect_stream_then_module_released_last() const {
        // Buffer frees are collected along with the two handles, so a buffer freed after the
        // stream or the module would take one of the last two places and fail the check.
        std::vector<std::string> releases;
        for (const standin::TracedCall& call : control.trace()) {
            if (call.entry_point == "cuMemFreeAsync" ||
                (call.entry_point == "cuStreamDestroy_v2" && call.arguments == driver_stream_) ||
                (call.entry_point == "cuModuleUnload" && call.arguments == driver_module_))
                releases.push_back(call.entry_point);
        }
        // Guards the index below: with fewer than two entries, size() - 2 would wrap round or
        // miss.
        ASSERT_GE(releases.size(), 2u);
        EXPECT_EQ(releases[releases.size() - 2], "cuStreamDestroy_v2");
        EXPECT_EQ(releases.back(), "cuModuleUnload");
        // data_stream_ is still held here; the count of 0 relies on the context's default stream
        // not being counted.
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.streams, 0u);
        EXPECT_EQ(live.modules, 0u);
    }

    SavedSolutions saved_;
    std::string driver_stream_;
    std::string driver_module_;
};

TEST_F(SolveChallenge, SavesOneValidPartitionThatSplitsTheGroups) {
    const Challenge challenge = challenge_for(two_groups);
    ASSERT_TRUE(solve(challenge).is_ok());
    EXPECT_EQ(saved_.calls, 1);
    ASSERT_TRUE(is_valid(saved_.partition, two_groups));
    EXPECT_EQ(connectivity(two_groups.hyperedges, saved_.partition), 1u);
}

// The 7 launches are 3 + 2 + 1 + 1, as a round that applies a move launches twice, to propose and
// to apply. The failure table below uses the same graph and counts on this order: launch 3 is the
// assignment and launch 5 the applying one.
TEST_F(SolveChallenge, ARefinementRoundMovesTheStrayNodeBack) {
    const Challenge challenge = challenge_for(uneven_groups);
    ASSERT_TRUE(solve(challenge).is_ok());
    ASSERT_TRUE(is_valid(saved_.partition, uneven_groups));
    EXPECT_EQ(connectivity(uneven_groups.hyperedges, saved_.partition), 1u);
    // Clustering, preferences, assignment; one round that applies a move; one that proposes
    // none; the balancing.
    EXPECT_EQ(entry_points_named("cuLaunchKernel").size(), 7u);
}

TEST_F(SolveChallenge, FindsTheRingBehindScatteredNodeNumbers) {
    const Hypergraph ring = scattered_ring();
    const Challenge challenge = challenge_for(ring);
    ASSERT_TRUE(solve(challenge).is_ok());
    ASSERT_TRUE(is_valid(saved_.partition, ring));
    // Six arcs of four nodes: each boundary cuts one ring edge and two chords.
    EXPECT_EQ(connectivity(ring.hyperedges, saved_.partition), 18u);
}

TEST_F(SolveChallenge, MakesEveryBufferBeforeTheFirstLaunchAndFreesNewestFirst) {
    const Challenge challenge = challenge_for(two_groups);
    ASSERT_TRUE(solve(challenge).is_ok());
    const BufferLedger buffers = ledger(control.trace());
    // Only the buffers made up front. Uploads during the rounds make more, up to number 19 in the
    // failure table below.
    EXPECT_EQ(buffers.alive_at_first_launch, 14u);
    EXPECT_TRUE(buffers.freed_newest_first);
    EXPECT_TRUE(buffers.alive.empty());
    expect_stream_then_module_released_last();
}

TEST_F(SolveChallenge, AFailureTheCallbackReturnsIsReleasedOnceAndIgnored) {
    saved_.refuse = true;
    const Challenge challenge = challenge_for(two_groups);
    ASSERT_TRUE(solve(challenge).is_ok());
    EXPECT_EQ(saved_.calls, 1);
    // The returned failure belongs to the solver: no release would leak it, and a second would
    // free it twice.
    EXPECT_EQ(saved_.refusals_released, 1);
}

TEST_F(SolveChallenge, BlockSizeIsTheDevicesLimitUpTo256) {
    struct Case {
        std::int32_t max_threads_per_block;
        const char* shape; // grid x, y, z, block x of the clustering launch
    };
    // 300 hyperedges of a path.
    Hyperedges path;
    for (std::int32_t i = 0; i < 300; ++i)
        path.push_back({i, i + 1});
    // Four parts of at most 80 nodes hold 320, enough for the 301 nodes, so a valid partition
    // exists. The grid is 300 divided by the block size, rounded up: 2 for 256 and 255, 3 for 100.
    // A negative limit must end at 256, as a large one does.
    const Hypergraph graph{path, 301, 4, 80};
    for (const Case& c : {Case{1024, "2, 1, 1, 256"}, Case{255, "2, 1, 1, 255"},
                          Case{-5, "2, 1, 1, 256"}, Case{100, "3, 1, 1, 100"}}) {
        renew_handles();
        const Challenge challenge = challenge_for(graph);
        ASSERT_TRUE(solve(challenge, c.max_threads_per_block).is_ok());
        const std::vector<std::string> launches = entry_points_named("cuLaunchKernel");
        ASSERT_FALSE(launches.empty());
        // The arguments after the function: the grid, then the block.
        const std::string& first = launches.front();
        // Skips the function handle and the two characters after it, then compares just the length
        // of the expected shape; the launch's other arguments do not matter here.
        EXPECT_EQ(first.substr(first.find(", ") + 2, std::strlen(c.shape)), c.shape)
            << c.max_threads_per_block;
        EXPECT_TRUE(is_valid(saved_.partition, graph));
    }
}

TEST_F(SolveChallenge, NoThreadsPerBlockFailsAfterTheLookupsWithoutAllocating) {
    const Challenge challenge = challenge_for(two_groups);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW((void)solve(challenge, 0), rt::Panic);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("panicked at qev-algorithms/src/hypergraph/tarnvel/mod:28:20:\n"
                          "attempt to divide by zero"),
              std::string::npos)
        << report;
    // All six lookups come before the division that fails, and the buffers after it. The panic
    // unwinds through the solver, which must still give back the stream and the module.
    EXPECT_EQ(entry_points_named("cuModuleGetFunction").size(), 6u);
    EXPECT_TRUE(entry_points_named("cuMemAllocAsync").empty());
    EXPECT_EQ(saved_.calls, 0);
    expect_stream_then_module_released_last();
}

TEST_F(SolveChallenge, AnExhaustedGpuBudgetEndsTheCallAtTheFirstCheck) {
    qev::module::GpuBudgetClient budget(QEV_KERNEL_MODULE);
    ASSERT_TRUE(budget) << budget.error();
    budget.set(0);
    __devbind_fuel_used = 1;
    stream_ = context_->fuel_check_stream();
    const Challenge challenge = challenge_for(two_groups);
    auto result = solve(challenge);
    // Restored before the assertions, because a failing ASSERT returns at once and would skip it.
    budget.set(UINT64_MAX);
    ASSERT_TRUE(result.is_err());
    EXPECT_NE(result.err()->describe().find("ran out of fuel"), std::string::npos);
    EXPECT_EQ(saved_.calls, 0);
    const BufferLedger buffers = ledger(control.trace());
    EXPECT_TRUE(buffers.freed_newest_first);
    EXPECT_TRUE(buffers.alive.empty());
}

TEST_F(SolveChallenge, OnAFuelCheckStreamEveryLaunchIsChecked) {
    qev::module::GpuBudgetClient budget(QEV_KERNEL_MODULE);
    ASSERT_TRUE(budget) << budget.error();
    budget.set(UINT64_MAX);
    stream_ = context_->fuel_check_stream();
    const Challenge challenge = challenge_for(two_groups);
    ASSERT_TRUE(solve(challenge).is_ok());
    const std::size_t launches = entry_points_named("cuLaunchKernel").size();
    // A check is itself a launch, so the trace shows two for each kernel the solver runs: 5
    // kernels would give 10 launches and 5 checks.
    EXPECT_EQ(budget.checks() * 2, launches);
    EXPECT_EQ(saved_.calls, 1);
}

// A failure injected into the n-th call of one driver entry point during the solve.
struct Failure {
    const char* name;
    const char* entry_point;
    std::uint64_t nth; // 0: the last such call of a successful run
    // Buffers made by the time of the failure, counting one whose fill failed; 0 leaves the number
    // unchecked.
    std::size_t buffers_made;
};

// googletest finds this through the namespace of Failure, so it has to stay beside the type;
// without it a failing case prints its parameter as raw bytes.
void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class SolveChallengeFailure : public SolveChallenge,
                              public ::testing::WithParamInterface<Failure> {};

TEST_P(SolveChallengeFailure, ReturnsTheDriverErrorSavesNothingAndReleasesEverything) {
    const Failure& failure = GetParam();
    std::uint64_t nth = failure.nth;
    // A successful run first counts the calls, which works because a second solve of the same
    // graph makes the same ones. The saved solutions and both handles are then made fresh for the
    // failing run.
    if (nth == 0) {
        const Challenge challenge = challenge_for(uneven_groups);
        ASSERT_TRUE(solve(challenge).is_ok());
        nth = entry_points_named(failure.entry_point).size();
        saved_ = {};
        renew_handles();
    }
    const Challenge challenge = challenge_for(uneven_groups);
    // Injected only after challenge_for(), whose uploads allocate and copy too and would otherwise
    // use up the count.
    ASSERT_TRUE(control.inject_nth(failure.entry_point, nth, 2)); // out of memory
    auto result = solve(challenge);
    ASSERT_TRUE(result.is_err());
    // One message without a cause: the solver passes the driver's error on with no context added.
    EXPECT_EQ(result.err()->describe(), "DriverError(CUDA_ERROR_OUT_OF_MEMORY, \"out of memory\")");
    EXPECT_EQ(saved_.calls, 0);
    const BufferLedger buffers = ledger(control.trace());
    if (failure.buffers_made != 0)
        EXPECT_EQ(buffers.made, failure.buffers_made);
    EXPECT_TRUE(buffers.freed_newest_first);
    EXPECT_TRUE(buffers.alive.empty());
    expect_stream_then_module_released_last();
}

// The rows follow the course of a solve. An allocation that fails as number n leaves n - 1
// buffers, so number 14 gives 13. A failing upload has already made its buffer, so the second
// upload gives 16 and the fourth 18; the buffer for the applied count is then number 19.
INSTANTIATE_TEST_SUITE_P(
    EveryPhase, SolveChallengeFailure,
    ::testing::Values(Failure{"third_kernel_lookup", "cuModuleGetFunction", 3, 0},
                      Failure{"first_buffer", "cuMemAllocAsync", 1, 0},
                      Failure{"part_sizes", "cuMemAllocAsync", 3, 2},
                      Failure{"wide_scratch", "cuMemAllocAsync", 14, 13},
                      Failure{"clustering_launch", "cuLaunchKernel", 1, 14},
                      Failure{"clustering_synchronize", "cuStreamSynchronize", 1, 14},
                      Failure{"priorities_read_back", "cuMemcpyDtoHAsync_v2", 3, 14},
                      Failure{"second_upload", "cuMemcpyHtoDAsync_v2", 2, 16},
                      Failure{"assignment_launch", "cuLaunchKernel", 3, 16},
                      Failure{"move_count_read_back", "cuMemcpyDtoHAsync_v2", 4, 16},
                      Failure{"move_upload", "cuMemcpyHtoDAsync_v2", 4, 18},
                      Failure{"applied_count_buffer", "cuMemAllocAsync", 19, 18},
                      Failure{"applying_launch", "cuLaunchKernel", 5, 19},
                      Failure{"balance_launch", "cuLaunchKernel", 0, 0},
                      Failure{"partition_read_back", "cuMemcpyDtoHAsync_v2", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarnvel::test
