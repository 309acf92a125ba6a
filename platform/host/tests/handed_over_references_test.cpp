// The built plug-in, opened as a host opens it, given a module and a stream that the test made
// through its own copy of the binding on the stand-in driver. The plug-in gives them back
// through its own copy; the driver's trace shows which releases reached it, and in what order.
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "platform/driver/control_client.h"
#include "platform/host/plugin.h"
#include "qev-binary/src/error_chain_text.h"
#include "rt/allocator.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <link.h>
#include <optional>
#include <string>
#include <vector>

namespace qev::host {
namespace {

namespace safe = devbind::driver::safe;
using Calls = std::vector<std::string>;

constexpr const char* panic_message = "Panic occurred calling solve_challenge";
// The test kernels are not the solver's: its first lookup fails.
constexpr const char* no_solver_kernels =
    "DriverError(CUDA_ERROR_NOT_FOUND, \"named symbol not found\")";
constexpr const char* bad_text_report =
    "thread '<unnamed>' panicked at qev-binary/src/entry_point:45:102:\n"
    "called `Result::unwrap()` on an `Err` value: trailing characters at line 1 column 4\n";

// Each release binds first; the test's thread has the context current already, so the bind is
// one query.
const Calls module_then_stream = {"cuCtxGetCurrent", "cuModuleUnload(module)", "cuCtxGetCurrent",
                                  "cuStreamDestroy_v2(stream)"};
const Calls stream_then_module = {"cuCtxGetCurrent", "cuStreamDestroy_v2(stream)",
                                  "cuCtxGetCurrent", "cuModuleUnload(module)"};
// The failed lookup, its description for the ErrorChain, then the releases.
const Calls lookup_then_stream_then_module = {"cuModuleGetFunction", "cuGetErrorString",
                                              "cuCtxGetCurrent",     "cuStreamDestroy_v2(stream)",
                                              "cuCtxGetCurrent",     "cuModuleUnload(module)"};

std::string hex(const void* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, reinterpret_cast<std::uint64_t>(handle));
    return text;
}

// The test is a host: a context, a non-default stream and a module loaded from a kernel module,
// all made through its own copy of the binding.
class HostedPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control) << control.error();
        control.reset();
        std::string error;
        plugin_ = Plugin::open(QEV_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin_) << error;
        // The failure paths cost more than the initial budget.
        plugin_->counter("__fuel_remaining") = std::uint64_t{1} << 60;

        context_ = safe::CudaContext::new_(0).unwrap();
        stream_ = context_->new_stream().unwrap();
        module_ = context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
        driver_stream_ = stream_->driver_stream();
        driver_module_ = module_->driver_module();
    }

    // Calls entry_point with a text (or none) in a buffer of the shared allocator, handing over
    // the host's last references, or second ones when the host keeps its own.
    QevErrorChain* call(const std::optional<std::string>& text, bool host_keeps_references) {
        QevHyperparameters hyperparameters{QEV_NO_HYPERPARAMETERS, nullptr, 0};
        if (text) {
            auto* buffer = static_cast<std::uint8_t*>(qev_alloc(32, 1));
            std::memcpy(buffer, text->data(), text->size());
            hyperparameters = {32, buffer, text->size()};
        }
        auto* module = reinterpret_cast<QevCudaModuleBlock*>(
            host_keeps_references ? module_.clone().into_raw() : std::move(module_).into_raw());
        auto* stream = reinterpret_cast<QevCudaStreamBlock*>(
            host_keeps_references ? stream_.clone().into_raw() : std::move(stream_).into_raw());
        control.trace_clear();
        ::testing::internal::CaptureStderr();
        QevDeviceProp prop{};
        prop.maxThreadsPerBlock = 1024;
        QevErrorChain* error = plugin_->entry_point()(nullptr, nullptr, nullptr, &hyperparameters,
                                                      module, stream, &prop);
        report_ = ::testing::internal::GetCapturedStderr();
        return error;
    }

    // The driver calls since the call began, with the argument where it is the row's module or
    // stream: "cuModuleUnload(module)".
    Calls calls() const {
        Calls named;
        for (const standin::TracedCall& call : control.trace()) {
            if (call.arguments == hex(driver_module_))
                named.push_back(call.entry_point + "(module)");
            else if (call.arguments == hex(driver_stream_))
                named.push_back(call.entry_point + "(stream)");
            else
                named.push_back(call.entry_point);
        }
        return named;
    }

    // Gives back whatever the host still holds; then nothing may be left alive in the driver.
    void expect_nothing_left_after_the_host_lets_go() {
        module_.reset();
        stream_.reset();
        context_.reset();
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.modules, 0u);
        EXPECT_EQ(live.streams, 0u);
        EXPECT_EQ(live.contexts, 0u);
        EXPECT_EQ(live.allocations, 0u);
    }

    standin::ControlClient control;
    std::unique_ptr<Plugin> plugin_;
    safe::CountedRef<safe::CudaContext> context_;
    safe::CountedRef<safe::CudaStream> stream_;
    safe::CountedRef<safe::CudaModule> module_;
    const void* driver_stream_ = nullptr;
    const void* driver_module_ = nullptr;
    std::string report_;
};

struct Case {
    const char* name;
    std::optional<std::string> text; // nothing: the capacity word says there is none
    bool host_keeps_references;      // the plug-in's references are then not the last
    // Expected:
    const char* error;
    Calls calls;
    const char* report;
};

class HandedOver : public HostedPlugin, public ::testing::WithParamInterface<Case> {};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(HandedOver, ReferencesComeBackInOrderAndOnlyTheLastReleasesTheHandle) {
    const Case& c = GetParam();
    QevErrorChain* error = call(c.text, c.host_keeps_references);

    ASSERT_NE(error, nullptr);
    EXPECT_EQ(describe_error_chain(error), c.error);
    error->table->release(error);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(report_, c.report);

    const qev_standin_counts live = control.live();
    const std::uint64_t kept = c.host_keeps_references ? 1 : 0;
    EXPECT_EQ(live.modules, kept);
    EXPECT_EQ(live.streams, kept);
    EXPECT_EQ(live.contexts, 1u) << "the host's context outlives the call";
    if (c.host_keeps_references) {
        EXPECT_EQ(module_.block()->strong.load(), 1u);
        EXPECT_EQ(stream_.block()->strong.load(), 1u);
    }
    expect_nothing_left_after_the_host_lets_go();
}

INSTANTIATE_TEST_SUITE_P(
    Frame, HandedOver,
    ::testing::Values(
        // Refused before the solver: the frame gives back the module, then the stream.
        Case{"bad_text", "{} x", false, panic_message, module_then_stream, bad_text_report},
        // The solver gives back the stream, then the module.
        Case{"good_text", R"({"a":1})", false, no_solver_kernels, lookup_then_stream_then_module,
             ""},
        Case{"no_text", std::nullopt, false, no_solver_kernels, lookup_then_stream_then_module, ""},
        // Second references are only counted down.
        Case{"bad_text_host_keeps_references", "{} x", true, panic_message, {}, bad_text_report},
        Case{"good_text_host_keeps_references",
             R"({"a":1})",
             true,
             no_solver_kernels,
             {"cuModuleGetFunction", "cuGetErrorString"},
             ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostedPlugin, AWrappedDriverErrorGivesBackEveryByteItCountedOnceTheHostReleasesIt) {
    const auto current = [&] {
        return static_cast<std::int64_t>(plugin_->counter("__curr_memory_usage"));
    };
    const std::int64_t before = current();
    QevErrorChain* error = call(std::nullopt, true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(describe_error_chain(error), no_solver_kernels);
    EXPECT_GT(current(), before) << "the chain's bytes are counted while the host holds it";
    error->table->release(error);
    EXPECT_EQ(current(), before);
}

// How many objects of the process were loaded from a file named libcuda.so.
int loaded_driver_libraries() {
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const std::string_view path = info->dlpi_name;
            if (path == "libcuda.so" || path.ends_with("/libcuda.so"))
                ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

TEST_F(HostedPlugin, BothCopiesOfTheBindingCallOneDriverLibrary) {
    QevErrorChain* error = call(R"({"a":1})", false);
    ASSERT_NE(error, nullptr);
    error->table->release(error);
    // The plug-in's copy opened the driver by the same name the host's copy did, and the loader
    // gave it the library already loaded: the releases above reached the driver that made the
    // handles.
    EXPECT_EQ(loaded_driver_libraries(), 1);
    EXPECT_EQ(calls(), lookup_then_stream_then_module);
    expect_nothing_left_after_the_host_lets_go();
}

} // namespace
} // namespace qev::host
