// Loading a module from each form of Ptx, and looking kernels up in it. A NUL byte in a text or
// a path bound for the driver, or a path that is not UTF-8, is an unrecoverable failure, not a
// driver error; the Ptx is freed on every path (the sanitizer tree checks the frees).
#include "devbind/tests/safe/driver_fixture.h"

#include <functional>
#include <gmock/gmock.h>

namespace devbind::driver::safe::test {
namespace {

using namespace std::string_literals;

struct FormCase {
    const char* name;
    // A function and not a finished Ptx, because each load takes its Ptx over and needs a fresh
    // one.
    std::function<Ptx()> make;
    // The driver call that this form must end in.
    const char* load_call;
};

class LoadModule : public HandlesTest, public ::testing::WithParamInterface<FormCase> {};

void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(LoadModule, LoadsAndFindsItsKernels) {
    auto context = new_context();
    // Drops the calls made by new_context(), so that the trace holds the load alone.
    clear_trace();
    auto module = context->load_module(GetParam().make()).unwrap();
    // The bind finds the context already current and therefore needs no cuCtxSetCurrent.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", GetParam().load_call}));
    EXPECT_EQ(module->context().block(), context.block());
    auto function = module->load_function(kKernel).unwrap();
    EXPECT_NE(function.driver_function(), nullptr);
    // The function holds a reference to this very module, compared by block address.
    EXPECT_EQ(function.module().block(), module.block());
}

// The stand-in loads an image that names a module file; the real driver would read the image.
INSTANTIATE_TEST_SUITE_P(
    Forms, LoadModule,
    ::testing::Values(
        FormCase{"image", [] { return Ptx::from_image(kTestKernels + "\0"s); }, "cuModuleLoadData"},
        FormCase{"source", [] { return Ptx::from_source(kTestKernels); }, "cuModuleLoadData"},
        FormCase{"file", [] { return Ptx::from_file(kTestKernels); }, "cuModuleLoad"}),
    kRowName);

TEST_F(HandlesTest, AFailedLoadIsADriverError) {
    auto context = new_context();
    auto module = context->load_module(Ptx::from_file("/nonexistent/module.so"));
    ASSERT_TRUE(module.is_err());
    // Checks only that there is a code, not which one.
    EXPECT_NE(module.err()->code(), 0u);
}

TEST_F(HandlesTest, AFailedBindEndsTheLoadBeforeTheFormIsLookedAt) {
    auto context = new_context();
    // A pending code makes the next bind return it without going on.
    context->record_error(DriverError(700u));
    // The NUL byte in this text would panic if it were looked at. Getting 700 back instead shows
    // that the bind comes first.
    auto module = context->load_module(Ptx::from_source("a\0b"s));
    ASSERT_TRUE(module.is_err());
    EXPECT_EQ(module.err()->code(), 700u);
}

struct UnrecoverableCase {
    const char* name;
    std::function<Ptx()> make;
    const char* message;
};

class UnrecoverableLoad : public HandlesTest,
                          public ::testing::WithParamInterface<UnrecoverableCase> {};

void PrintTo(const UnrecoverableCase& c, std::ostream* out) {
    *out << c.name;
}

// The message tells the two failures apart: kErr for a NUL byte in a text or path, kNone for a
// path that is not UTF-8.
constexpr const char* kErr = "called `Result::unwrap()` on an `Err` value";
constexpr const char* kNone = "called `Option::unwrap()` on a `None` value";

TEST_P(UnrecoverableLoad, FailsAfterTheBindWithoutALoadCall) {
    auto context = new_context();
    clear_trace();
    try {
        (void)context->load_module(GetParam().make());
        ADD_FAILURE() << "no unrecoverable failure";
    } catch (const rt::Panic& panic) {
        EXPECT_EQ(panic.message(), GetParam().message);
    }
    // The bind has run and the load call has not, so the failure falls between the two.
    EXPECT_EQ(calls(), Calls{"cuCtxGetCurrent"});
}

// The process ends with the failure report when nothing catches the failure.
TEST_P(UnrecoverableLoad, EndsAProcessThatDoesNotCatchIt) {
    // Forked without exec, which works under the emulator as well: the child only loads.
    GTEST_FLAG_SET(death_test_style, "fast");
    // noexcept turns the escaping panic into std::terminate. Without it GoogleTest would see an
    // exception leave the statement, which does not count as a death. The context is made in here
    // so that it exists only in the child process.
    auto uncaught = []() noexcept {
        auto context = new_context();
        (void)context->load_module(GetParam().make());
    };
    // HasSubstr compares literally; given as a plain string, the message would be read as a
    // regular expression, in which its parentheses have a meaning of their own.
    EXPECT_DEATH(uncaught(), ::testing::HasSubstr(GetParam().message));
}

// The s suffix keeps the NUL bytes, which would end a plain literal early. In the last row \xc3
// opens a two-byte sequence that the NUL cannot complete, so the path has both faults; kNone shows
// that UTF-8 is checked before NUL bytes.
INSTANTIATE_TEST_SUITE_P(
    Forms, UnrecoverableLoad,
    ::testing::Values(
        UnrecoverableCase{"source_with_nul", [] { return Ptx::from_source("ptx\0text"s); }, kErr},
        UnrecoverableCase{"path_with_nul", [] { return Ptx::from_file("/tmp/a\0b"s); }, kErr},
        UnrecoverableCase{"path_not_utf8", [] { return Ptx::from_file("/tmp/\xff\xfe.so"s); },
                          kNone},
        UnrecoverableCase{"path_not_utf8_and_with_nul",
                          [] { return Ptx::from_file("/tmp/\xc3\0"s); }, kNone}),
    kRowName);

TEST_F(HandlesTest, LoadFunctionLeavesAPendingCodeAlone) {
    auto context = new_context();
    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    // Recorded only after the module is loaded, since load_module would return the code itself.
    context->record_error(DriverError(700u));
    clear_trace();
    auto function = module->load_function(kKernel);
    EXPECT_TRUE(function.is_ok());
    // The lookup makes no bind, so it neither returns the pending code nor clears it;
    // take_sticky() still finds 700 below.
    EXPECT_EQ(calls(), Calls{"cuModuleGetFunction"});
    EXPECT_EQ(take_sticky(*context), 700u);
}

TEST_F(HandlesTest, AMissingKernelIsADriverError) {
    auto context = new_context();
    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    auto function = module->load_function("no_such_kernel");
    ASSERT_TRUE(function.is_err());
    EXPECT_EQ(function.err()->code(), 500u) << "CUDA_ERROR_NOT_FOUND";
    // The failed lookup keeps no reference to the module, so the count is back at ours alone.
    EXPECT_EQ(module.block()->strong.load(), 1u);
}

TEST_F(HandlesTest, AKernelNameWithANulByteIsUnrecoverable) {
    auto context = new_context();
    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    clear_trace();
    try {
        (void)module->load_function("fill\0u32"s);
        ADD_FAILURE() << "no unrecoverable failure";
    } catch (const rt::Panic& panic) {
        EXPECT_EQ(panic.message(), kErr);
    }
    // The name is checked before the driver is reached, and no bind comes before it either.
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(HandlesTest, FunctionQueriesReturnTheDriversAnswers) {
    ASSERT_TRUE(control.set_attribute(0, sys::CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK, 512));
    auto context = new_context();
    auto module = context->load_module(Ptx::from_file(kTestKernels)).unwrap();
    auto function = module->load_function(kKernel).unwrap();
    auto potential = function.occupancy_max_potential_block_size(nullptr, 0, 0).unwrap();
    EXPECT_GT(potential.block_size, 0);
    // The block size may not exceed the 512 threads that the device was set to report.
    EXPECT_LE(potential.block_size, 512);
    EXPECT_GT(potential.min_grid_size, 0);
    EXPECT_GT(
        function.occupancy_max_active_blocks_per_multiprocessor(potential.block_size, 0).unwrap(),
        0);

    clear_trace();
    (void)function.occupancy_max_active_blocks_per_multiprocessor(32, 0, 1u);
    auto trace = control.trace();
    ASSERT_EQ(trace.size(), 1u);
    // Only the end of the argument text is compared: 32, 0 and 1 must arrive in the order in which
    // they were passed.
    EXPECT_TRUE(trace[0].arguments.ends_with(", 32, 0, 1")) << trace[0].arguments;

    ASSERT_TRUE(control.inject_nth("cuFuncSetCacheConfig", 1, 1));
    // Shows that a code from the driver comes back as it is, here the injected 1.
    auto failed = function.set_function_cache_config(sys::CU_FUNC_CACHE_PREFER_SHARED);
    ASSERT_TRUE(failed.is_err());
    EXPECT_EQ(failed.err()->code(), 1u);
}

} // namespace
} // namespace devbind::driver::safe::test
