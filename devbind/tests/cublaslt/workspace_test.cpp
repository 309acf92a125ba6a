// The workspace: its size by the device's compute capability, the device-memory limit (status
// 82 above it, in a child process), the accounting, and the events.
#include "devbind/src/cublaslt/safe/workspace.h"
#include "devbind/tests/cublaslt/safe_fixture.h"
#include "metering/counters.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace devbind::cublaslt::safe {
namespace {

using devbind::testing::run_in_child;

// The attribute number under which the driver is asked for the major compute capability. Tests set
// it on device 0 before making a workspace, because the size depends on it.
constexpr int kComputeCapabilityMajor = 75;

class WorkspaceTest : public LtSafeTest {};

// The size steps from 4 MiB to 32 MiB between major 8 and major 9, and zero or negative values
// fall on the small side.
TEST_F(WorkspaceTest, ItsSizeFollowsTheMajorComputeCapability) {
    struct Case {
        int major;
        std::uint64_t bytes;
    };
    for (const Case& c : {Case{-1, 4'194'304}, Case{0, 4'194'304}, Case{8, 4'194'304},
                          Case{9, 33'554'432}, Case{12, 33'554'432}}) {
        // The context is the same for every row, so the size has to follow the attribute as it
        // stands when the workspace is made. A value remembered from the row for 8 would fail the
        // row for 9.
        ASSERT_TRUE(control.set_attribute(0, kComputeCapabilityMajor, c.major));
        Workspace workspace = Workspace::new_(context->default_stream()).unwrap();
        EXPECT_EQ(workspace.size(), c.bytes) << "major " << c.major;
        EXPECT_EQ(workspace.buffer().len(), c.bytes);
    }
}

TEST_F(WorkspaceTest, IsCountedWhileTrackingIsOnAndGivenBackByItsRelease) {
    ASSERT_TRUE(control.set_attribute(0, kComputeCapabilityMajor, 8));
    // A limit of 0 turns the counting on without refusing any allocation.
    context->enable_memory_tracking(0);
    // The exported count may not start at zero, so the test compares differences from this
    // baseline.
    const std::uint64_t exported = exported_device_bytes();
    {
        Workspace workspace = Workspace::new_(context->default_stream()).unwrap();
        EXPECT_EQ(tracked_bytes(context), 4'194'304U);
        EXPECT_EQ(exported_device_bytes() - exported, 4'194'304U);
    }
    // The workspace's scope has ended, and its destruction alone must take the bytes off both
    // counts.
    EXPECT_EQ(tracked_bytes(context), 0U);
    EXPECT_EQ(exported_device_bytes(), exported);
}

TEST_F(WorkspaceTest, WithoutTrackingNeitherCountMoves) {
    const std::uint64_t exported = exported_device_bytes();
    // The workspace is still alive during both checks, so the unchanged counts cannot be the
    // result of an addition followed by a release.
    Workspace workspace = Workspace::new_(context->default_stream()).unwrap();
    EXPECT_EQ(tracked_bytes(context), 0U);
    EXPECT_EQ(exported_device_bytes(), exported);
}

// The first block enables nothing, so it also shows that a new context tracks events from the
// start.
TEST_F(WorkspaceTest, HasEventsOnlyWhenTheContextTracksThem) {
    {
        Workspace workspace = Workspace::new_(context->default_stream()).unwrap();
        EXPECT_TRUE(workspace.buffer().read_event());
        EXPECT_TRUE(workspace.buffer().write_event());
    }
    context->disable_event_tracking();
    Workspace workspace = Workspace::new_(context->default_stream()).unwrap();
    EXPECT_FALSE(workspace.buffer().read_event());
    EXPECT_FALSE(workspace.buffer().write_event());
}

TEST_F(WorkspaceTest, APendingStickyErrorIsReturnedBeforeAnyDriverCall) {
    auto stream = context->default_stream();
    context->record_error(driver::safe::DriverError(719U));
    // Cleared after the stream is fetched and the error recorded, so that the trace compared below
    // can hold only what the workspace's creation calls.
    clear_trace();
    auto workspace = Workspace::new_(stream.clone());
    ASSERT_TRUE(workspace.is_err());
    EXPECT_EQ(workspace.err()->code(), 719U);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(take_sticky(*context), 0U) << "returned, and so cleared";
    // The clone raised the count to 2; the early return must drop it again, leaving just this
    // test's own reference.
    EXPECT_EQ(references(stream), 1U) << "the reference handed in is released";
}

TEST_F(WorkspaceTest, AFailedAllocationIsReturnedAndNothingIsCounted) {
    context->enable_memory_tracking(0);
    // Both allocation entry points are made to fail, so the test holds whichever of them the
    // workspace uses.
    ASSERT_TRUE(control.inject_every("cuMemAllocAsync", 2));
    ASSERT_TRUE(control.inject_every("cuMemAlloc_v2", 2));
    auto workspace = Workspace::new_(context->default_stream());
    ASSERT_TRUE(workspace.is_err());
    EXPECT_EQ(workspace.err()->code(), 2U);
    EXPECT_EQ(tracked_bytes(context), 0U);
}

// One row of the limit test; `ends` says whether the process is expected to exit with status 82.
struct LimitCase {
    const char* name;
    std::uint64_t before; // bytes allocated first and kept
    std::uint64_t limit;
    bool ends;
};

class WorkspaceLimit : public WorkspaceTest, public ::testing::WithParamInterface<LimitCase> {};

// The workspace size for major 8, which the limit test sets before it starts its child.
constexpr std::uint64_t kSmall = 4'194'304;

// The check is strictly "above". With a limit of 4'195'304, 1000 bytes plus the workspace reach it
// exactly and pass, while 1001 bytes give 4'195'305 and end the process. In the third row the
// workspace exceeds the limit by one byte on its own.
const LimitCase kLimitCases[] = {
    {"reaching the limit exactly", 1000, 1000 + kSmall, false},
    {"one byte above the limit", 1001, 1000 + kSmall, true},
    {"alone above the limit", 0, kSmall - 1, true},
    {"limit 0 refuses nothing", 1000, 0, false},
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(WorkspaceLimit, EndsTheProcessSilentlyBeforeAllocatingOnlyAboveTheLimit) {
    const LimitCase& c = GetParam();
    ASSERT_TRUE(control.set_attribute(0, kComputeCapabilityMajor, 8));
    // Passing the limit ends the whole process, so the steps run in a child; otherwise the test
    // program itself would exit.
    const auto outcome = run_in_child([&] {
        // Tracking starts before the first buffer is made, so that buffer's bytes count towards
        // the limit.
        context->enable_memory_tracking(c.limit);
        auto stream = context->default_stream();
        // Declared outside the `if`, so that the first buffer stays allocated, and counted, while
        // the workspace is made.
        std::optional<driver::safe::CudaSlice<std::uint8_t>> kept;
        if (c.before != 0) {
            kept.emplace(driver::safe::alloc<std::uint8_t>(*stream, c.before).unwrap());
        }
        // Forgets the first buffer's allocation, so the report counts just the workspace's.
        clear_trace();
        // What the child saw, reported when it exits, however it ends.
        auto seen = std::make_shared<std::string>();
        const auto describe = [this] {
            return std::to_string(count_calls("cuMemAllocAsync") + count_calls("cuMemAlloc_v2")) +
                   " allocations, " + std::to_string(tracked_bytes(context)) + " bytes";
        };
        // If the process is ended, `seen` is still empty and the handler looks at the counts at
        // that moment. If the child survives, the text has to be stored while the workspace is
        // alive, because by exit its bytes are given back. The shared pointer keeps the string
        // valid after this lambda returns.
        devbind::testing::report_at_exit(
            [seen, describe] { return seen->empty() ? describe() : *seen; });
        Workspace workspace = Workspace::new_(stream.clone()).unwrap();
        *seen = describe();
    });
    if (c.ends) {
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, 82);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        // No allocation and an unchanged byte count show that the limit is checked before the
        // driver is called and before the workspace is counted.
        EXPECT_EQ(outcome.report, "0 allocations, " + std::to_string(c.before) + " bytes");
    } else {
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.report, "1 allocations, " + std::to_string(c.before + kSmall) + " bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, WorkspaceLimit, ::testing::ValuesIn(kLimitCases),
                         driver::safe::test::kRowName);

} // namespace
} // namespace devbind::cublaslt::safe
