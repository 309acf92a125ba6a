// evaluate_connectivity_metric on a five-node fixture: the three tests in their order with their
// exact messages, the metric, what is looked up, made and given back, and every GPU failure.
#include "qev-challenges/tests/evaluate_fixture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph::evaluate_test {
namespace {

constexpr std::uint32_t kNegativeOne = 0xFFFFFFFFu; // a solver's -1, copied bit for bit

// One row of the table: the limits to build the Challenge with, the partition to judge and the
// outcome. The partition may have a length other than five, since the length is itself under test.
struct Case {
    std::string name;
    std::uint32_t num_parts;
    std::uint32_t max_part_size;
    std::vector<std::uint32_t> partition;
    std::vector<std::string> expected; // the messages, or "succeeded with N"

    // GoogleTest finds this by argument lookup and prints a failing row by its name instead of its
    // bytes.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

std::vector<std::string> message(std::string text) {
    return {std::move(text)};
}

// These strings come before the table because it copies them: objects in one source file that need
// run-time initialisation are set up in the order of their definition. The actual length is
// appended by each row.
const std::string kLength = "Invalid number of partitions. Expected: 5, Actual: ";
// Fits only rows with num_parts 2.
const std::string kIndex = "Invalid partition. All nodes must be assigned to one of 2 parts";
// Fits only rows with max_part_size 3; the row with a limit of 0 spells out its own text.
const std::string kSize = "Each part must have at least 1 and at most 3 nodes";

// Metrics over e0..e5, each hyperedge adding its number of distinct parts less one.
const Case kCases[] = {
    // {0,0,0,1,1}: e1 = {2,3} and e3 = {0,4} span both parts.
    {"two parts of three and two", 2, 3, {0, 0, 0, 1, 1}, message("succeeded with 2")},
    {"the same cut with the part names swapped",
     2,
     3,
     {1, 1, 1, 0, 0},
     message("succeeded with 2")},
    // {0,1,0,1,0}: e0, e1 and e2 are cut, e3 = {0,4} is not; part 0 holds exactly 3.
    {"a part of exactly max_part_size", 2, 3, {0, 1, 0, 1, 0}, message("succeeded with 3")},
    // {0,1,2,2,0}: e0 spans three parts (2), e2 = {3,4} two (1).
    {"three parts", 3, 2, {0, 1, 2, 2, 0}, message("succeeded with 3")},
    {"five parts of one", 5, 1, {4, 3, 2, 1, 0}, message("succeeded with 5")},

    {"one entry short", 2, 3, {0, 0, 0, 1}, message(kLength + "4")},
    {"one entry too many", 2, 3, {0, 0, 0, 1, 1, 1}, message(kLength + "6")},
    {"no entries", 2, 3, {}, message(kLength + "0")},
    {"too long even with bad entries", 2, 3, {9, 9, 9, 9, 9, 9}, message(kLength + "6")},

    {"a part index equal to num_parts", 2, 3, {0, 0, 2, 1, 1}, message(kIndex)},
    {"a negative part index", 2, 3, {0, 0, 0, 1, kNegativeOne}, message(kIndex)},
    {"a bad index wins over an empty part", 2, 3, {0, 0, 0, 0, 7}, message(kIndex)},
    {"several bad indices give one message", 2, 3, {5, 0, 6, 1, 7}, message(kIndex)},

    {"an empty part", 2, 3, {0, 0, 0, 0, 0}, message(kSize)},
    {"a part of max_part_size plus one", 2, 3, {0, 0, 0, 0, 1}, message(kSize)},
    {"the first of two faulty parts ends the check",
     3,
     3,
     {1, 1, 1, 1, 0},
     message("Each part must have at least 1 and at most 3 nodes")},
    {"max_part_size 0 fails every partition",
     2,
     0,
     {0, 0, 0, 1, 1},
     message("Each part must have at least 1 and at most 0 nodes")},
};

// Joins the GPU fixture that the plain tests use with a table row as the parameter, so both kinds
// of test share one setup.
class EvaluateCases : public EvaluateTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EvaluateCases, TestsInOrderThenScores) {
    const Case& c = GetParam();
    const Challenge challenge = make_challenge(five_nodes(), c.num_parts, c.max_part_size);
    // The counts are taken after the Challenge is built, so what the Challenge itself may hold
    // does not disturb the comparison after the evaluation.
    const std::uint64_t module_count = strong_count(module);
    const std::uint64_t stream_count = strong_count(stream);
    // Drops the calls made while building the Challenge, so that the trace below holds only the
    // evaluation's own.
    clear_trace();

    const Metric metric = evaluate(challenge, c.partition);

    EXPECT_EQ(messages(metric), c.expected);
    EXPECT_EQ(strong_count(module), module_count) << "the module reference is given back";
    EXPECT_EQ(strong_count(stream), stream_count) << "the stream reference is given back";
    const Calls made = calls();
    const auto lookups = std::count(made.begin(), made.end(), "cuModuleGetFunction");
    // The length test needs no GPU, so it must come before the kernel lookups. A partition of six
    // bad entries therefore leaves an empty trace.
    if (c.expected.front().starts_with("Invalid number")) {
        EXPECT_EQ(made, Calls{}) << "no kernel looked up, no GPU call made";
    } else {
        // All three kernels are looked up even when the partition then fails the index or size
        // test, so the count is 3 for rejected and scored rows alike.
        EXPECT_EQ(lookups, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(FiveNodes, EvaluateCases, ::testing::ValuesIn(kCases), kRowName);

// The calls that move the routine's buffers or run kernels, each buffer named after the
// routine's own name for it: they are first used, in this order, by the upload and the three
// zero fills.
Calls buffer_calls(const std::vector<standin::TracedCall>& trace) {
    // The order matters: a buffer gets the name at the position of its first upload or fill. A
    // change in the routine's order of first use needs the same change here.
    static const char* const kNames[] = {"d_solution_partition", "d_validation_flag",
                                         "d_nodes_in_part", "d_connectivity_metric"};
    std::map<std::string, std::string> names;
    // An address that was never uploaded to or filled shows as "?" and the address, so an
    // unexpected buffer makes the comparison fail visibly instead of being left out.
    const auto name = [&](const std::string& address) {
        const auto found = names.find(address);
        return found == names.end() ? "?" + address : found->second;
    };
    Calls shown;
    for (const standin::TracedCall& call : trace) {
        const std::vector<std::string> args = EvaluateTest::arguments(call);
        const std::string& entry = call.entry_point;
        if (entry == "cuMemcpyHtoDAsync_v2" || entry == "cuMemsetD8Async") {
            // Once four buffers are named, later addresses stay unnamed. An address met again
            // keeps its first name, as emplace does not overwrite and the size does not grow.
            if (names.size() < std::size(kNames)) {
                names.emplace(args.at(0), kNames[names.size()]);
            }
            shown.push_back((entry == "cuMemsetD8Async" ? "fill " : "upload ") + name(args.at(0)));
        } else if (entry == "cuMemcpyDtoHAsync_v2") {
            // The download's first argument is the host address, so the device buffer is the
            // second; the other calls handled here have the device address first.
            shown.push_back("download " + name(args.at(1)));
        } else if (entry == "cuLaunchKernel") {
            shown.push_back("launch " + call.detail);
        } else if (entry == "cuMemFreeAsync") {
            shown.push_back("free " + name(args.at(0)));
        }
    }
    return shown;
}

// Follows one successful evaluation through the trace: each kernel has its output buffer filled
// before the launch and read back after it, and the four buffers are freed in the reverse of the
// order they were made in.
TEST_F(EvaluateTest, UploadsOnceLaunchesThreeTimesAndReleasesNewestFirst) {
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    // The last references: the module is unloaded and the stream destroyed when they go.
    auto own_stream = context->new_stream().unwrap();
    // A module of the test's own, not the fixture's, because the fixture's reference would keep
    // the module loaded past the end of the evaluation.
    CountedRef<CudaModule> own_module = load_module(*context, kModule);
    clear_trace();

    // Built by hand because the routine is called directly here, with both references moved in so
    // that the test keeps none.
    const Solution solution{PartitionVector(std::vector<std::uint32_t>{0, 0, 0, 1, 1})};
    const Metric metric = evaluate_connectivity_metric(challenge, solution, std::move(own_module),
                                                       std::move(own_stream));
    ASSERT_EQ(messages(metric), message("succeeded with 2"));

    const auto trace = control.trace();
    EXPECT_EQ(
        buffer_calls(trace),
        (Calls{"upload d_solution_partition", "fill d_validation_flag", "launch validate_partition",
               "download d_validation_flag", "fill d_nodes_in_part", "launch count_nodes_in_part",
               "download d_nodes_in_part", "fill d_connectivity_metric",
               "launch calc_connectivity_metric", "download d_connectivity_metric",
               "free d_connectivity_metric", "free d_nodes_in_part", "free d_validation_flag",
               "free d_solution_partition"}));
    Calls kernels;
    for (const standin::TracedCall& call : trace) {
        if (call.entry_point == "cuModuleGetFunction") {
            kernels.push_back(call.detail);
        }
    }
    // The lookup order differs from the launch order: the metric kernel is looked up second but
    // launched last. The rows of kFailures that count lookups rely on this sequence only by
    // position.
    EXPECT_EQ(kernels,
              (Calls{"validate_partition", "calc_connectivity_metric", "count_nodes_in_part"}));
    const Calls made = calls();
    EXPECT_EQ(count_calls("cuStreamSynchronize"), 3u) << "one synchronisation after each launch";
    EXPECT_EQ(count_calls("cuLaunchKernel"), 3u);
    // The stream goes before the module.
    const auto destroyed = std::find(made.begin(), made.end(), "cuStreamDestroy_v2");
    const auto unloaded = std::find(made.begin(), made.end(), "cuModuleUnload");
    // Both calls must be present before their order means anything, since a missing one would give
    // the end of the list.
    ASSERT_NE(destroyed, made.end());
    ASSERT_NE(unloaded, made.end());
    EXPECT_LT(destroyed, unloaded);
    // Being the last entry also shows that no buffer is freed after the module is unloaded.
    EXPECT_EQ(unloaded, made.end() - 1) << "the module is the last thing given back";
}

// Checks the shape of the launches. The small fixture needs one block of 1024 threads, and all
// three kernels, the two over nodes included, are launched with that same grid.
TEST_F(EvaluateTest, LaunchesEveryKernelOnTheEvaluationGridWithItsArguments) {
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    clear_trace();
    ASSERT_EQ(messages(evaluate(challenge, {0, 0, 0, 1, 1})), message("succeeded with 2"));
    Calls launches;
    for (const standin::TracedCall& call : control.trace()) {
        if (call.entry_point == "cuLaunchKernel") {
            // function, grid x y z, block x y z, shared bytes, ...
            const auto args = arguments(call);
            // Gives a line such as "validate_partition 1,1,1 1024,1,1 0": kernel, blocks, threads
            // in a block, then shared memory bytes.
            launches.push_back(call.detail + " " + args.at(1) + "," + args.at(2) + "," +
                               args.at(3) + " " + args.at(4) + "," + args.at(5) + "," + args.at(6) +
                               " " + args.at(7));
        }
    }
    EXPECT_EQ(launches,
              (Calls{"validate_partition 1,1,1 1024,1,1 0", "count_nodes_in_part 1,1,1 1024,1,1 0",
                     "calc_connectivity_metric 1,1,1 1024,1,1 0"}));
}

// With a second stream alive, the metric's launch orders itself after the Challenge's last writer
// and marks it as a reader of the two lists it reads, and of nothing else of the Challenge.
TEST_F(EvaluateTest, InMultiStreamModeTheChallengesListsAreOnlyRead) {
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    // Held in a variable until the end of the test, as it is both the second stream and the one
    // the evaluation runs on.
    const auto other = context->new_stream().unwrap();
    // Without this mode the expected waits and records would not be there to compare, so the test
    // stops here rather than fail later with a less clear message.
    ASSERT_TRUE(context->is_in_multi_stream_mode());
    Names names;
    // All six lists are named, though only two are expected below, so that a wait or record on one
    // of the other four appears as an extra entry instead of passing unseen.
    names.buffer("offsets", challenge.d_hyperedge_offsets)
        .buffer("nodes", challenge.d_hyperedge_nodes)
        .buffer("sizes", challenge.d_hyperedge_sizes)
        .buffer("node_offsets", challenge.d_node_offsets)
        .buffer("node_hyperedges", challenge.d_node_hyperedges)
        .buffer("degrees", challenge.d_node_degrees);
    clear_trace();
    ASSERT_EQ(messages(evaluate(challenge, {0, 0, 0, 1, 1}, &other)), message("succeeded with 2"));
    Calls touched;
    for (const std::string& call : ordering_calls(names)) {
        // Leaves out the launches and the entries with a "?", so that the comparison is about the
        // Challenge's named lists alone.
        if (call.find('?') == std::string::npos && call != "launch") {
            touched.push_back(call);
        }
    }
    // The waits are on earlier writes and the records are reads, so a launch that marked the
    // Challenge's lists as written would fail here.
    EXPECT_EQ(touched, (Calls{"wait offsets.write", "wait nodes.write", "record offsets.read",
                              "record nodes.read"}));
    EXPECT_EQ(take_sticky(*context), 0u);
}

// More nodes than the hyperedge-sized grid has threads: the node kernels still see every node.
TEST_F(EvaluateTest, NodeKernelsCoverNodesBeyondTheGrid) {
    const std::uint32_t n = 1500;
    // The offsets {0, 2} describe one hyperedge, joining node 0 and node 1499. One hyperedge gives
    // a grid of 1024 threads, fewer than the 1500 nodes.
    const Challenge challenge =
        make_challenge({n, {0, 2}, {0, static_cast<std::int32_t>(n - 1)}}, 2, n);
    std::vector<std::uint32_t> partition(n, 0);
    // The last node is the only one in part 1. If the counting kernel missed it, part 1 would seem
    // empty and the size message would come instead of the metric of 1.
    partition[n - 1] = 1;
    EXPECT_EQ(messages(evaluate(challenge, partition)), message("succeeded with 1"));
    // The single bad index, equal to num_parts, sits on the last node, so validation has to reach
    // node 1499 to find it.
    partition[n - 1] = 2;
    EXPECT_EQ(messages(evaluate(challenge, partition)),
              message("Invalid partition. All nodes must be assigned to one of 2 parts"));
    partition[n - 1] = 0;
    EXPECT_EQ(messages(evaluate(challenge, partition)),
              message("Each part must have at least 1 and at most 1500 nodes"))
        << "part 1 is empty only when node 1499 is counted";
}

TEST_F(EvaluateTest, NoHyperedgesGivesAnEmptyGridToTheLaunch) {
    // One node and no hyperedge: the offsets hold just the leading 0. The partition has the right
    // length, so the evaluation gets past the length test and as far as its first launch.
    const Challenge challenge = make_challenge({1, {0}, {}}, 1, 1);
    clear_trace();
    EXPECT_EQ(messages(evaluate(challenge, {0})),
              message("DriverError(CUDA_ERROR_INVALID_VALUE, \"invalid argument\")"));
    // The refused launch is still in the trace, and no second one follows it.
    EXPECT_EQ(count_calls("cuLaunchKernel"), 1u);
}

// One failed driver call at each step: its error, wrapped unchanged, ends the evaluation with
// everything given back (the fixture checks that nothing is left alive in the driver).
struct FailureCase {
    // A row names the driver call to fail, which occurrence of it, the code to fail with, and the
    // text the evaluation must then return.
    std::string name;
    // Either a driver entry point or "alloc", which the test replaces with the allocation call
    // that the context uses.
    std::string entry_point;
    // Counted from 1, so the third lookup is 3.
    std::uint64_t nth;
    std::uint32_t code;
    std::string expected;
    std::size_t launches; // made before the failure ended the evaluation

    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kOutOfMemory = "DriverError(CUDA_ERROR_OUT_OF_MEMORY, \"out of memory\")";
const std::string kNotFound = "DriverError(CUDA_ERROR_NOT_FOUND, \"named symbol not found\")";
const std::string kLaunchFailed =
    "DriverError(CUDA_ERROR_LAUNCH_FAILED, \"unspecified launch failure\")";
// The driver's numeric codes for the three errors whose texts stand above; a row must pair a code
// with its own text.
constexpr std::uint32_t kOutOfMemoryCode = 2, kNotFoundCode = 500, kLaunchFailedCode = 719;

// The rows follow the evaluation from start to end, so the number of launches only rises, from 0
// to 3. A launch that fails counts itself: the row for the second launch expects 2.
const FailureCase kFailures[] = {
    {"first lookup", "cuModuleGetFunction", 1, kNotFoundCode, kNotFound, 0},
    {"third lookup", "cuModuleGetFunction", 3, kNotFoundCode, kNotFound, 0},
    {"upload allocation", "alloc", 1, kOutOfMemoryCode, kOutOfMemory, 0},
    {"upload copy", "cuMemcpyHtoDAsync_v2", 1, kLaunchFailedCode, kLaunchFailed, 0},
    {"flag allocation", "alloc", 2, kOutOfMemoryCode, kOutOfMemory, 0},
    {"flag fill", "cuMemsetD8Async", 1, kLaunchFailedCode, kLaunchFailed, 0},
    {"validate_partition launch", "cuLaunchKernel", 1, kLaunchFailedCode, kLaunchFailed, 1},
    {"first synchronisation", "cuStreamSynchronize", 1, kLaunchFailedCode, kLaunchFailed, 1},
    {"flag read-back", "cuMemcpyDtoHAsync_v2", 1, kLaunchFailedCode, kLaunchFailed, 1},
    {"counts allocation", "alloc", 3, kOutOfMemoryCode, kOutOfMemory, 1},
    {"count_nodes_in_part launch", "cuLaunchKernel", 2, kLaunchFailedCode, kLaunchFailed, 2},
    {"second synchronisation", "cuStreamSynchronize", 2, kLaunchFailedCode, kLaunchFailed, 2},
    {"counts read-back", "cuMemcpyDtoHAsync_v2", 2, kLaunchFailedCode, kLaunchFailed, 2},
    {"metric allocation", "alloc", 4, kOutOfMemoryCode, kOutOfMemory, 2},
    {"calc_connectivity_metric launch", "cuLaunchKernel", 3, kLaunchFailedCode, kLaunchFailed, 3},
    {"third synchronisation", "cuStreamSynchronize", 3, kLaunchFailedCode, kLaunchFailed, 3},
    {"metric read-back", "cuMemcpyDtoHAsync_v2", 3, kLaunchFailedCode, kLaunchFailed, 3},
};

class EvaluateFailures : public EvaluateTest, public ::testing::WithParamInterface<FailureCase> {};

// Whatever step fails, the error's text must come back unchanged, no further kernel may be
// launched, and the references to the module and the stream must return to their earlier counts.
TEST_P(EvaluateFailures, ReturnTheDriverErrorWithEverythingReleased) {
    const FailureCase& c = GetParam();
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    const std::uint64_t module_count = strong_count(module);
    const std::uint64_t stream_count = strong_count(stream);
    // Which allocation call is used depends on what the context supports, so the name can only be
    // settled at run time.
    const std::string entry_point = c.entry_point != "alloc"           ? c.entry_point
                                    : context->async_alloc_supported() ? "cuMemAllocAsync"
                                                                       : "cuMemAlloc_v2";
    clear_trace();
    // Set after the Challenge is built, so the fault cannot strike the Challenge's own allocations
    // and copies.
    ASSERT_TRUE(control.inject_nth(entry_point.c_str(), c.nth, c.code));

    const Metric metric = evaluate(challenge, {0, 0, 0, 1, 1});
    // Removed before the checks and the fixture's teardown, so that no later driver call meets the
    // fault.
    control.clear_faults();

    EXPECT_EQ(messages(metric), message(c.expected));
    EXPECT_EQ(count_calls("cuLaunchKernel"), c.launches);
    EXPECT_EQ(strong_count(module), module_count);
    EXPECT_EQ(strong_count(stream), stream_count);
    // Every buffer made before the failure is freed; the fixture then finds nothing alive.
    if (c.entry_point == "alloc") {
        // The failed allocation made no buffer, so one less than its position is to be freed: for
        // the metric buffer, the fourth, that is 3.
        EXPECT_EQ(count_calls("cuMemFreeAsync"), c.nth - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, EvaluateFailures, ::testing::ValuesIn(kFailures), kRowName);

// Adds a fuel budget to the fixture. The amount used is a global and the budget belongs to the
// module, so both are reset before and after each test to keep one test's values from reaching the
// next.
class EvaluateFuelCheck : public EvaluateTest {
protected:
    void SetUp() override {
        EvaluateTest::SetUp();
        // The client is made with the fixture object, where no test assertion can report a
        // problem, so its state is checked here. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_TRUE(budget) << budget.error();
        budget.set(UINT64_MAX);
        __devbind_fuel_used = 0;
    }
    void TearDown() override {
        __devbind_fuel_used = 0;
        // Restored to the maximum before the base class tears down, so a small budget set by a
        // test does not outlast it.
        budget.set(UINT64_MAX);
        EvaluateTest::TearDown();
    }
    qev::module::GpuBudgetClient budget{kModule};
};

// With a fuel-checking stream, each of the three launches must be followed by a check, while the
// result stays the same as on the fixture's usual stream.
TEST_F(EvaluateFuelCheck, ChecksAfterEachOfTheThreeLaunches) {
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    const auto fuel_check = context->fuel_check_stream();
    EXPECT_EQ(messages(evaluate(challenge, {0, 0, 0, 1, 1}, &fuel_check)),
              message("succeeded with 2"));
    EXPECT_EQ(budget.checks(), 3u);
}

// The first check finds the fuel spent, so the evaluation must stop there with the fuel error,
// before the validation flag is read.
TEST_F(EvaluateFuelCheck, ExhaustionAfterTheFirstLaunchEndsTheEvaluation) {
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    const auto fuel_check = context->fuel_check_stream();
    budget.set(4);
    // 5 used against a budget of 4 puts the use over the limit before any kernel has run, so the
    // very first check fails.
    __devbind_fuel_used = 5;
    clear_trace();
    EXPECT_EQ(messages(evaluate(challenge, {0, 0, 0, 1, 1}, &fuel_check)),
              message("DriverError(QEV_ERROR_OUT_OF_FUEL, \"ran out of fuel\")"));
    EXPECT_EQ(budget.checks(), 1u);
    // The kernel and the check's own, then only the check's verdict is read back.
    EXPECT_EQ(count_calls("cuLaunchKernel"), 2u);
    EXPECT_EQ(count_calls("cuMemcpyDtoHAsync_v2"), 1u) << "no flag is read back";
}

// The stream asks for checks but the module lacks the kernel for them, so the evaluation must
// score as usual and the budget must record no check.
TEST_F(EvaluateFuelCheck, AModuleWithoutFinalizeKernelIsNotChecked) {
    const Challenge challenge = make_challenge(five_nodes(), 2, 3);
    const auto fuel_check = context->fuel_check_stream();
    CountedRef<CudaModule> unchecked = load_module(*context, kModuleWithoutFinalize);
    const Solution solution{PartitionVector(std::vector<std::uint32_t>{0, 1, 0, 1, 0})};
    // The routine takes its references by value, so the stream is cloned, while the module, not
    // needed again, is moved in.
    EXPECT_EQ(messages(evaluate_connectivity_metric(challenge, solution, std::move(unchecked),
                                                    fuel_check.clone())),
              message("succeeded with 3"));
    EXPECT_EQ(budget.checks(), 0u);
}

} // namespace
} // namespace qev_challenges::hypergraph::evaluate_test
