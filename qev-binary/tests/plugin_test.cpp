// The built plug-in, opened with the platform's loader as a host opens it.
#include "metering/tests/child_process.h"
#include "platform/host/plugin.h"
#include "qev-binary/src/error_chain_text.h"
#include "rt/allocator.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace qev {
namespace {

class Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = host::Plugin::open(QEV_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin_) << error;
    }

    // For tests of something other than the budget: the failure paths cost more than the
    // initial budget.
    void lift_budget() { plugin_->counter("__fuel_remaining") = std::uint64_t{1} << 60; }

    std::int64_t fuel() const {
        return static_cast<std::int64_t>(plugin_->counter("__fuel_remaining"));
    }

    std::unique_ptr<host::Plugin> plugin_;
};

TEST_F(Plugin, HelpPrintsTheSolversHelpTextExactly) {
    ::testing::internal::CaptureStdout();
    plugin_->help()();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No help information available.\n");
}

TEST_F(Plugin, HelpChargesFuelAndFoldsTheSignature) {
    const std::uint64_t signature = plugin_->counter("__runtime_signature");
    EXPECT_EQ(fuel(), 10000);
    ::testing::internal::CaptureStdout();
    plugin_->help()();
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_LT(fuel(), 10000);
    EXPECT_GT(fuel(), 0);
    EXPECT_NE(plugin_->counter("__runtime_signature"), signature);
}

TEST_F(Plugin, HelpWithNoBudgetLeftEndsTheProcessWithTheSignatureLine) {
    // The flush that runs the budget out charges fuel first: the line shows the signature from
    // before, with nothing of this thread's folded in.
    const std::uint64_t signature = plugin_->counter("__runtime_signature");
    plugin_->counter("__fuel_remaining") = 0;
    const auto outcome = metering::testing::run_in_child([&] { plugin_->help()(); });
    EXPECT_EQ(outcome.exit_status, 87);
    EXPECT_TRUE(
        outcome.output.ends_with("\nRuntime signature: " + std::to_string(signature) + "\n"))
        << outcome.output;
}

TEST_F(Plugin, HelpThatCannotWriteEndsTheProcess) {
    lift_budget();
    EXPECT_EXIT(
        {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, STDOUT_FILENO);
            plugin_->help()();
        },
        ::testing::KilledBySignal(SIGABRT),
        "panicked at rt/console.cpp:[0-9]+:[0-9]+:.failed printing to stdout: No space left on "
        "device");
}

TEST_F(Plugin, EntryPointWithoutADriverFailsAndGivesTheReferencesBack) {
    lift_budget();
    // The host keeps a reference of its own to each, so the plug-in's is not the last.
    QevCudaModuleBlock module{2, 1, {}};
    QevCudaStreamBlock stream{2, 1, {}};
    const std::string_view text = R"({"a":1})";
    auto* buffer = static_cast<std::uint8_t*>(qev_alloc(32, 1));
    std::memcpy(buffer, text.data(), text.size());
    const QevHyperparameters hyperparameters{32, buffer, text.size()};
    QevDeviceProp prop{};
    prop.maxThreadsPerBlock = 1024;

    // No driver library can be found here, so the solver's first kernel lookup cannot load one.
    ::testing::internal::CaptureStderr();
    QevErrorChain* error = plugin_->entry_point()(nullptr, nullptr, nullptr, &hyperparameters,
                                                  &module, &stream, &prop);
    const std::string report = ::testing::internal::GetCapturedStderr();

    ASSERT_NE(error, nullptr);
    EXPECT_EQ(describe_error_chain(error), "Panic occurred calling solve_challenge");
    EXPECT_NE(report.find("Unable to dynamically load the \"cuda\" shared library"),
              std::string::npos)
        << report;
    error->table->release(error);
    EXPECT_EQ(module.strong, 1u);
    EXPECT_EQ(stream.strong, 1u);
}

TEST_F(Plugin, OpeningChangesNoCounter) {
    for (const host::CounterValue& counter : plugin_->counters()) {
        SCOPED_TRACE(std::string(counter.name));
        if (counter.name == "__fuel_remaining")
            EXPECT_EQ(counter.bits, 10000u);
        else if (counter.name == "__runtime_signature")
            EXPECT_NE(counter.bits, 0u);
        else
            EXPECT_EQ(counter.bits, 0u);
    }
}

} // namespace
} // namespace qev
