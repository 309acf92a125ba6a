// The GPU fuel check after a launch on a fuel-check stream: every combination of the launch's
// own result with the check's outcome, the fuel handed over once, and the order in which the
// check gives its buffers back.
#include "devbind/tests/buffers_fixture.h"

#include <map>
#include <optional>
#include <string>

namespace devbind::driver::safe::test {
namespace {

std::uint64_t& gpu_fuel() {
    return __devbind_fuel_used;
}

class FuelCheckTest : public BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        // The client is built with the fixture, before this runs, so its outcome is checked here;
        // a failure keeps the test body from running.
        ASSERT_TRUE(budget) << budget.error();
        // Far above what the tests charge, so a check runs out of fuel only where a test lowers
        // the budget.
        budget.set(1'000'000);
        gpu_fuel() = 0;
    }
    void TearDown() override {
        // The counter outlives the fixture, and fuel left in it could be charged to whatever
        // launches next in this process.
        gpu_fuel() = 0;
        BuffersTest::TearDown();
    }

    // add_one_u32 of `module_file` ready to run over a buffer of four words.
    struct Setup {
        // Declared owner first: members are destroyed in reverse order, so the buffer goes while
        // its module, stream and context are still held.
        CountedRef<CudaContext> context;
        CountedRef<CudaStream> stream;
        CountedRef<CudaModule> module;
        CudaFunction add_one;
        CudaSlice<std::uint32_t> a;
    };
    static Setup set_up(bool fuel_check_stream, const char* module_file = kModule) {
        auto context = new_context();
        auto stream = fuel_check_stream ? context->fuel_check_stream() : context->default_stream();
        auto module = load_module(*context, module_file);
        auto add_one = module->load_function("add_one_u32").unwrap();
        // Zeroed, so after n successful launches each word reads n.
        auto a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
        return {std::move(context), std::move(stream), std::move(module), std::move(add_one),
                std::move(a)};
    }

    qev::module::GpuBudgetClient budget{kModule};
};

// How the launch proper ends: a pending sticky error and a failed wait end it before the kernel.
enum class Launch { succeeds, kernel_fails, sticky_error_pending, wait_fails };
// What a row does to the check: absent loads a module without finalize_kernel, fails makes the
// check's first allocation fail, and out_of_fuel sets a budget below the charge.
enum class Check { absent, passes, fails, out_of_fuel };

struct FuelCase {
    const char* name;
    Launch launch;
    Check check;
    std::uint32_t result; // 0: success
};

void PrintTo(const FuelCase& c, std::ostream* out) {
    *out << c.name;
}

// Each source of failure has a code of its own, so the code that comes back tells whose error won.
constexpr std::uint32_t kLaunchFailure = sys::CUDA_ERROR_LAUNCH_FAILED;
constexpr std::uint32_t kCheckFailure = sys::CUDA_ERROR_OUT_OF_MEMORY;
constexpr std::uint32_t kStickyError = sys::CUDA_ERROR_ILLEGAL_ADDRESS;
constexpr std::uint32_t kWaitFailure = sys::CUDA_ERROR_INVALID_HANDLE;

// An error from the check replaces the launch's own result, while a check that passes or is absent
// leaves it alone: with both failing, kCheckFailure is expected, not kLaunchFailure.
const FuelCase kFuelCases[] = {
    {"launch ok, no finalize_kernel", Launch::succeeds, Check::absent, 0},
    {"launch failed, no finalize_kernel", Launch::kernel_fails, Check::absent, kLaunchFailure},
    {"launch ok, check passes", Launch::succeeds, Check::passes, 0},
    {"launch failed, check passes", Launch::kernel_fails, Check::passes, kLaunchFailure},
    {"launch ok, check fails", Launch::succeeds, Check::fails, kCheckFailure},
    {"launch failed, check fails", Launch::kernel_fails, Check::fails, kCheckFailure},
    {"launch ok, out of fuel", Launch::succeeds, Check::out_of_fuel, result::QEV_ERROR_OUT_OF_FUEL},
    {"launch failed, out of fuel", Launch::kernel_fails, Check::out_of_fuel,
     result::QEV_ERROR_OUT_OF_FUEL},
    // The bind takes the pending error, so the check's own operations find none.
    {"sticky error pending, check passes", Launch::sticky_error_pending, Check::passes,
     kStickyError},
    {"a wait failed, check passes", Launch::wait_fails, Check::passes, kWaitFailure},
};

class FuelCheckResults : public FuelCheckTest, public ::testing::WithParamInterface<FuelCase> {};

TEST_P(FuelCheckResults, TheCheckDecidesUnlessItIsSkipped) {
    const FuelCase& c = GetParam();
    auto [context, stream, module, add_one, a] =
        set_up(true, c.check == Check::absent ? kModuleWithoutFinalize : kModule);
    std::optional<CountedRef<CudaStream>> other;
    if (c.launch == Launch::wait_fails) {
        // A second stream puts the context in multi-stream mode, and a buffer made then has
        // events that the kernel waits for.
        other.emplace(context->new_stream().unwrap());
        a = alloc_zeros<std::uint32_t>(*stream, 4).unwrap();
    }
    // Finishes what set-up left queued, as is done again before the second count, so that the two
    // counts differ only by what the launch left behind.
    run_queued(*stream);
    const qev_standin_counts live_before = control.live();
    if (c.check == Check::out_of_fuel) {
        // One short of the 5 charged below.
        budget.set(4);
    }
    gpu_fuel() = 5;
    switch (c.launch) {
    case Launch::succeeds:
        break;
    case Launch::kernel_fails:
        // Only the first launch from here on fails. That is the kernel's own, so finalize_kernel,
        // the second, still goes through.
        ASSERT_TRUE(control.inject_nth("cuLaunchKernel", 1, kLaunchFailure));
        break;
    case Launch::sticky_error_pending:
        context->record_error(DriverError(kStickyError));
        break;
    case Launch::wait_fails:
        ASSERT_TRUE(control.inject_nth("cuStreamWaitEvent", 1, kWaitFailure));
        break;
    }
    if (c.check == Check::fails) {
        ASSERT_TRUE(control.inject_nth("cuMemAllocAsync", 1, kCheckFailure)); // d_fuel_in
    }
    clear_trace();
    auto launched = launch_add_one(*stream, add_one, a);
    // A fault that the launch did not reach must not hit the calls that follow, such as those that
    // release the buffers.
    control.clear_faults();

    if (c.result == 0) {
        EXPECT_TRUE(launched.is_ok()) << *launched.err();
    } else {
        ASSERT_TRUE(launched.is_err());
        EXPECT_EQ(launched.err()->code(), c.result);
    }
    // True when finalize_kernel gets launched. In the fails rows the check ends at its first
    // buffer, before that point.
    const bool checked = c.check == Check::passes || c.check == Check::out_of_fuel;
    const bool kernel_called = c.launch == Launch::succeeds || c.launch == Launch::kernel_fails;
    // A failed kernel still counts as a call. A good launch with a passing check gives 1 + 1 = 2;
    // a pending sticky error gives 0 + 1 = 1.
    EXPECT_EQ(count_calls("cuLaunchKernel"), (kernel_called ? 1u : 0u) + (checked ? 1u : 0u))
        << "the kernel unless the launch ended before it, then finalize_kernel when the check "
           "gets that far";
    // The fails rows expect 0 too: the fuel is taken even when d_fuel_in cannot be made.
    EXPECT_EQ(gpu_fuel(), c.check == Check::absent ? 5u : 0u)
        << "taken by every check that looks finalize_kernel up";
    EXPECT_EQ(budget.checks(), checked ? 1u : 0u);
    if (checked) {
        EXPECT_EQ(budget.last_fuel(), 5u) << "d_fuel_in held the fuel charged before the check";
    }
    run_queued(*stream);
    const qev_standin_counts live_after = control.live();
    EXPECT_EQ(live_after.allocations, live_before.allocations) << "the check's buffers are gone";
    EXPECT_EQ(live_after.events, live_before.events);
}

INSTANTIATE_TEST_SUITE_P(Rows, FuelCheckResults, ::testing::ValuesIn(kFuelCases), kRowName);

TEST_F(FuelCheckTest, WithoutAFuelCheckStreamThereIsOneLaunchAndNoFuelTaken) {
    auto [context, stream, module, add_one, a] = set_up(false);
    gpu_fuel() = 9;
    clear_trace();
    ASSERT_TRUE(launch_add_one(*stream, add_one, a).is_ok());
    EXPECT_EQ(count_calls("cuLaunchKernel"), 1u);
    // add_one was looked up before the trace was cleared, so a lookup counted here would have to
    // come from the launch, as the check's search for finalize_kernel does.
    EXPECT_EQ(count_calls("cuModuleGetFunction"), 0u);
    EXPECT_EQ(gpu_fuel(), 9u);
    EXPECT_EQ(budget.checks(), 0u);
}

TEST_F(FuelCheckTest, EachAmountIsHandedOverOnce) {
    auto [context, stream, module, add_one, a] = set_up(true);
    // 30 + 0 + 50 leaves 20 of the 100. A charge of 0 still runs the check, hence three checks,
    // and the later 21 is one more than is left.
    budget.set(100);
    for (const std::uint64_t amount : {30u, 0u, 50u}) {
        gpu_fuel() = amount;
        ASSERT_TRUE(launch_add_one(*stream, add_one, a).is_ok());
        EXPECT_EQ(budget.last_fuel(), amount);
        EXPECT_EQ(gpu_fuel(), 0u);
    }
    EXPECT_EQ(budget.checks(), 3u);
    EXPECT_EQ(budget.remaining(), 20u);
    EXPECT_EQ(memcpy_dtov(*stream, a).unwrap(), std::vector<std::uint32_t>(4, 3));

    gpu_fuel() = 21;
    auto launched = launch_add_one(*stream, add_one, a);
    ASSERT_TRUE(launched.is_err());
    EXPECT_EQ(launched.err()->code(), result::QEV_ERROR_OUT_OF_FUEL);
}

// The check's buffers, named by the calls that fill them: the upload fills d_fuel_in, then the
// two zero fills d_fuel_aux and d_fuel_flag.
class CheckBuffers {
public:
    // Maps each buffer's address, as the trace prints it, to its name. The trace must start after
    // set-up: an earlier zero fill would take the name aux, and each fill after the first is named
    // flag.
    explicit CheckBuffers(const std::vector<standin::TracedCall>& trace) {
        int fills = 0;
        for (const standin::TracedCall& call : trace) {
            if (call.entry_point == "cuMemcpyHtoDAsync_v2") {
                names_[first(call.arguments)] = "in";
            } else if (call.entry_point == "cuMemsetD8Async") {
                names_[first(call.arguments)] = fills++ == 0 ? "aux" : "flag";
            }
        }
    }
    // The buffers freed, in order.
    Calls frees(const std::vector<standin::TracedCall>& trace) const {
        Calls freed;
        for (const standin::TracedCall& call : trace) {
            if (call.entry_point == "cuMemFreeAsync") {
                // A freed buffer that no traced call filled is listed as ?, so it fails the
                // comparison instead of going unnoticed.
                const auto found = names_.find(first(call.arguments));
                freed.push_back(found == names_.end() ? "?" : found->second);
            }
        }
        return freed;
    }

private:
    static std::string first(const std::string& arguments) {
        return arguments.substr(0, arguments.find(','));
    }
    std::map<std::string, std::string> names_;
};

struct ReleaseCase {
    const char* name;
    std::uint64_t failing_allocation; // 0: none; 1 d_fuel_in, 2 d_fuel_aux, 3 d_fuel_flag
    Calls frees;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) {
    *out << c.name;
}

// When allocation n fails, the n - 1 buffers made before it are freed, newest first: 3 leaves aux
// then in, and 1 leaves nothing to free.
const ReleaseCase kReleases[] = {
    {"a whole check", 0, {"flag", "aux", "in"}},
    {"d_fuel_flag not made", 3, {"aux", "in"}},
    {"d_fuel_aux not made", 2, {"in"}},
    {"d_fuel_in not made", 1, {}},
};

class CheckReleases : public FuelCheckTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(CheckReleases, NewestFirst) {
    auto [context, stream, module, add_one, a] = set_up(true);
    if (GetParam().failing_allocation != 0) {
        // Counted from here, so the buffer made in set-up is not number 1.
        ASSERT_TRUE(control.inject_nth("cuMemAllocAsync", GetParam().failing_allocation,
                                       sys::CUDA_ERROR_OUT_OF_MEMORY));
    }
    clear_trace();
    (void)launch_add_one(*stream, add_one, a);
    control.clear_faults();
    // Read while `a` is still alive, so its own release is not among the frees.
    const auto trace = control.trace();
    EXPECT_EQ(CheckBuffers(trace).frees(trace), GetParam().frees);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckReleases, ::testing::ValuesIn(kReleases), kRowName);

} // namespace
} // namespace devbind::driver::safe::test
