// generate_instance's failures: a failed kernel lookup, allocation, launch, synchronisation or
// read-back ends it with an ErrorChain, and everything it took is given back newest first;
// a failed snapshot copy is an unrecoverable failure that releases the same way.
#include "qev-challenges/tests/generate_fixture.h"
#include "rt/tests/catch_panic.h"

#include <gmock/gmock.h>

namespace qev_challenges::hypergraph::test {
namespace {

using devbind::driver::sys::CUDA_ERROR_ILLEGAL_ADDRESS;
using devbind::driver::sys::CUDA_ERROR_LAUNCH_FAILED;
using devbind::driver::sys::CUDA_ERROR_NOT_FOUND;
using devbind::driver::sys::CUDA_ERROR_OUT_OF_MEMORY;

// One row of the table: the fault to inject before generation and what must be seen afterwards.
struct FailureCase {
    const char* name;
    qev_standin_fault fault;
    const char* error; // the driver error's name, which the chain's message shows
    // False only for the lookup rows, which fail before the first allocation. The seed upload is
    // already true, because the copy needs its destination buffer first.
    bool makes_buffers;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Fails the n-th call of an entry point, whoever makes it, so the rows depend on the exact order
// of calls in generation. With three allocations per level from 13, level 3 takes 19 to 21 and its
// second bit set is number 20; one more allocation ahead of it would make that row hit a different
// buffer.
qev_standin_fault nth(const char* entry_point, std::uint64_t n, std::uint32_t code) {
    return {entry_point, code, QEV_STANDIN_NTH_CALL, n, QEV_STANDIN_MATCH_ANY, nullptr, nullptr};
}

// Counts only launches of the named kernel, so launches of other kernels added in between do not
// move these rows.
qev_standin_fault nth_launch_of(const char* kernel, std::uint64_t n) {
    return {"cuLaunchKernel",
            CUDA_ERROR_LAUNCH_FAILED,
            QEV_STANDIN_NTH_CALL,
            n,
            QEV_STANDIN_MATCH_FUNCTION_NAME,
            nullptr,
            kernel};
}

// Allocations with n = 65 on a default stream: the seed 1, the first four buffers 2 to 5, the
// parameter block 6, the raw lists 7 to 10, the partition and its aux 11 and 12, then three per
// level from 13.
const FailureCase kFailures[] = {
    {"the third lookup", nth("cuModuleGetFunction", 3, CUDA_ERROR_NOT_FOUND),
     "CUDA_ERROR_NOT_FOUND", false},
    {"the last lookup", nth("cuModuleGetFunction", 11, CUDA_ERROR_NOT_FOUND),
     "CUDA_ERROR_NOT_FOUND", false},
    {"the seed upload", nth("cuMemcpyHtoDAsync_v2", 1, CUDA_ERROR_ILLEGAL_ADDRESS),
     "CUDA_ERROR_ILLEGAL_ADDRESS", true},
    {"the node weights' allocation", nth("cuMemAllocAsync", 4, CUDA_ERROR_OUT_OF_MEMORY),
     "CUDA_ERROR_OUT_OF_MEMORY", true},
    {"the node weights' launch", nth_launch_of("generate_node_weights", 1),
     "CUDA_ERROR_LAUNCH_FAILED", true},
    {"the connection count's read-back", nth("cuMemcpyDtoHAsync_v2", 1, CUDA_ERROR_ILLEGAL_ADDRESS),
     "CUDA_ERROR_ILLEGAL_ADDRESS", true},
    {"the raw node-to-hyperedge list's allocation",
     nth("cuMemAllocAsync", 9, CUDA_ERROR_OUT_OF_MEMORY), "CUDA_ERROR_OUT_OF_MEMORY", true},
    {"the second bit set of level 3", nth("cuMemAllocAsync", 20, CUDA_ERROR_OUT_OF_MEMORY),
     "CUDA_ERROR_OUT_OF_MEMORY", true},
    {"the level-3 bisection", nth_launch_of("greedy_bipartition", 3), "CUDA_ERROR_LAUNCH_FAILED",
     true},
    {"the node shuffle", nth_launch_of("shuffle_nodes", 1), "CUDA_ERROR_LAUNCH_FAILED", true},
    {"the dropped count's zero fill", nth("cuMemsetD8Async", 18, CUDA_ERROR_ILLEGAL_ADDRESS),
     "CUDA_ERROR_ILLEGAL_ADDRESS", true},
    {"the metric", nth_launch_of("calc_connectivity_metric", 1), "CUDA_ERROR_LAUNCH_FAILED", true},
    {"the last synchronisation", nth("cuStreamSynchronize", 16, CUDA_ERROR_LAUNCH_FAILED),
     "CUDA_ERROR_LAUNCH_FAILED", true},
    {"the metric's read-back", nth("cuMemcpyDtoHAsync_v2", 3, CUDA_ERROR_ILLEGAL_ADDRESS),
     "CUDA_ERROR_ILLEGAL_ADDRESS", true},
};

class GenerateFailure : public GenerateTest, public ::testing::WithParamInterface<FailureCase> {};

// The fault has to be in place before generate runs, and the error is matched as a substring
// because the chain's description holds more than the driver's name for it.
TEST_P(GenerateFailure, EndsWithTheDriversErrorAndReleasesEverythingNewestFirst) {
    const FailureCase& c = GetParam();
    clear_trace();
    ASSERT_TRUE(control.inject(c.fault));
    auto generated = generate(65);
    ASSERT_TRUE(generated.is_err());
    EXPECT_THAT(generated.err()->describe(), ::testing::HasSubstr(c.error));
    // Frees ordered on the stream may still be waiting when generate returns, so the queue is run
    // before live allocations are counted.
    run_queued(*stream);
    EXPECT_EQ(control.live().allocations, 0u);
    // Keeps the release check below from passing emptily: a row that should reach an allocation
    // must really have made a buffer.
    EXPECT_EQ(made_buffers().empty(), !c.makes_buffers);
    expect_released_newest_first();
    // Only the test's own references are left.
    EXPECT_EQ(module.block()->strong.load(), 1u);
    EXPECT_EQ(stream.block()->strong.load(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, GenerateFailure, ::testing::ValuesIn(kFailures),
                         devbind::driver::safe::test::kRowName);

// Here no Result comes back: the third device-to-device copy fails inside an unwrap, and the
// buffers held at that point must be released while the panic unwinds. Only the start of the
// message is compared, as far as the driver error's name.
TEST_F(GenerateTest, AFailedSnapshotCopyIsUnrecoverableAndStillReleasesNewestFirst) {
    clear_trace();
    ASSERT_TRUE(control.inject(nth("cuMemcpyDtoDAsync_v2", 3, CUDA_ERROR_ILLEGAL_ADDRESS)));
    const auto caught = rt::testing::catch_panic([&] { static_cast<void>(generate(65)); });
    ASSERT_TRUE(caught.has_value());
    EXPECT_THAT(caught->message,
                ::testing::StartsWith("called `Result::unwrap()` on an `Err` value: "
                                      "DriverError(CUDA_ERROR_ILLEGAL_ADDRESS"));
    run_queued(*stream);
    EXPECT_EQ(control.live().allocations, 0u);
    expect_released_newest_first();
    EXPECT_EQ(module.block()->strong.load(), 1u);
    EXPECT_EQ(stream.block()->strong.load(), 1u);
}

TEST_F(GenerateTest, RunningOutOfGpuFuelEndsGenerationAfterTheFirstLaunch) {
    qev::module::GpuBudgetClient budget(kModule);
    ASSERT_TRUE(budget) << budget.error();
    budget.set(10);
    // One more than the budget of 10, so the limit is already passed when the first check is made.
    __devbind_fuel_used = 11;
    // The fixture's stream is replaced by one that checks fuel, and the trace is cleared after
    // that so that it covers the generation alone.
    stream = context->fuel_check_stream();
    clear_trace();
    auto generated = generate(65);
    // This counter outlives the test, so it is set back before the assertions, since a failing
    // ASSERT returns at once and would leave it at 11 for later tests.
    __devbind_fuel_used = 0;
    ASSERT_TRUE(generated.is_err());
    EXPECT_THAT(generated.err()->describe(), ::testing::HasSubstr("QEV_ERROR_OUT_OF_FUEL"));
    // The whole list is compared, which proves that no further generation kernel was launched once
    // the check after the first one had failed.
    EXPECT_EQ(launches(), (std::vector<std::string>{"generate_node_weights 1x1024+0",
                                                    "finalize_kernel 1x1+0"}));
    expect_released_newest_first();
}

// No fault is injected here; a count of zero alone must produce the error. The test leaves open
// which error it is and checks that whatever was taken by then is given back.
TEST_F(GenerateTest, NoHyperedgesIsRefusedByTheDriverNotByGeneration) {
    clear_trace();
    auto generated = generate(0);
    ASSERT_TRUE(generated.is_err());
    run_queued(*stream);
    EXPECT_EQ(control.live().allocations, 0u);
    expect_released_newest_first();
}

} // namespace
} // namespace qev_challenges::hypergraph::test
