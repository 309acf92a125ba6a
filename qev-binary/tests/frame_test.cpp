// entry_point's steps, release orders and failures, driven through a plug-in that holds the
// real frame with a scripted solver. The plug-in is opened with the platform's loader.
#include "metering/tests/fixtures/probe.h"
#include "platform/host/plugin.h"
#include "qev-binary/src/error_chain_text.h"
#include "qev-binary/tests/scripted/scripted_state.h"
#include "rt/allocator.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qev {
namespace {

using testing::Event;
using testing::ScriptedState;
using testing::SolverAction;
using namespace std::string_literals;

constexpr const char* panic_message = "Panic occurred calling solve_challenge";

std::string reader_report(const std::string& error) {
    return "thread '<unnamed>' panicked at qev-binary/src/entry_point:45:102:\n"
           "called `Result::unwrap()` on an `Err` value: " +
           error + "\n";
}

std::string nested_arrays(int count) {
    return "{\"k\":" + std::string(count, '[') + std::string(count, ']') + "}";
}

// The events, as "release(16) solve stream module".
std::string trace(const ScriptedState& state) {
    std::string text;
    for (std::size_t i = 0; i < state.event_count; ++i) {
        const Event& event = state.events[i];
        if (!text.empty())
            text += ' ';
        switch (event.kind) {
        case Event::Kind::solve:
            text += "solve";
            break;
        case Event::Kind::release_stream:
            text += "stream";
            break;
        case Event::Kind::release_module:
            text += "module";
            break;
        case Event::Kind::release_block:
            text += "release(" + std::to_string(event.size) + ")";
            break;
        }
    }
    return text;
}

struct Case {
    const char* name;
    std::optional<std::string> text; // nothing: the capacity word says there is none
    std::uint64_t capacity;          // of the text's buffer
    SolverAction action;
    // Expected:
    std::string trace;
    std::optional<std::string> map;   // what the solver got, written back; nothing: no map
    std::optional<std::string> error; // the ErrorChain's messages; nothing: success
    std::string report;               // on standard error
};

const std::string solved = "solve stream module";
const std::string refused = "release(16) module stream";

// One call of entry_point with fresh references, a text buffer from the shared allocator, and
// standard error captured.
class ScriptedFrame : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = host::Plugin::open(QEV_SCRIPTED_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin_) << error;
        state_ = static_cast<ScriptedState*>(plugin_->symbol("qev_scripted_state"));
        ASSERT_NE(state_, nullptr);
        pending_fuel_ =
            reinterpret_cast<decltype(pending_fuel_)>(plugin_->symbol("probe_pending_fuel"));
        pending_signature_ = reinterpret_cast<decltype(pending_signature_)>(
            plugin_->symbol("probe_pending_signature"));
        ASSERT_NE(pending_fuel_, nullptr);
        ASSERT_NE(pending_signature_, nullptr);
        // Deep texts cost more than the initial budget.
        plugin_->counter("__fuel_remaining") = std::uint64_t{1} << 60;
    }

    std::int64_t curr_memory_usage() const {
        return static_cast<std::int64_t>(plugin_->counter("__curr_memory_usage"));
    }

    QevErrorChain* call(const std::optional<std::string>& text, std::uint64_t capacity,
                        SolverAction action) {
        *state_ = ScriptedState{};
        state_->action = action;
        module_ = {1, 1, {}};
        stream_ = {1, 1, {}};
        QevHyperparameters hyperparameters{QEV_NO_HYPERPARAMETERS, nullptr, 0};
        if (text) {
            EXPECT_GE(capacity, text->size());
            auto* buffer =
                capacity == 0 ? nullptr : static_cast<std::uint8_t*>(qev_alloc(capacity, 1));
            if (!text->empty())
                std::memcpy(buffer, text->data(), text->size());
            hyperparameters = {capacity, buffer, text->size()};
        }
        ::testing::internal::CaptureStderr();
        QevErrorChain* error =
            plugin_->entry_point()(challenge(), &save_solution_context_, &save_solution_table_,
                                   &hyperparameters, &module_, &stream_, prop());
        // Before anything of the plug-in's runs again on this thread.
        pending_after_call_ = {pending_fuel_(), pending_signature_()};
        report_ = ::testing::internal::GetCapturedStderr();
        return error;
    }

    struct Pending {
        std::int64_t fuel;
        std::uint64_t signature;
        bool operator==(const Pending&) const = default;
    };

    const QevChallenge* challenge() const {
        return reinterpret_cast<const QevChallenge*>(&challenge_);
    }
    const QevDeviceProp* prop() const { return reinterpret_cast<const QevDeviceProp*>(prop_); }

    std::unique_ptr<host::Plugin> plugin_;
    ScriptedState* state_ = nullptr;
    QevCudaModuleBlock module_{};
    QevCudaStreamBlock stream_{};
    std::string report_;
    // The calling thread's accumulators in the plug-in right after entry_point returned.
    Pending pending_after_call_{-1, 1};
    decltype(&probe_pending_fuel) pending_fuel_ = nullptr;
    decltype(&probe_pending_signature) pending_signature_ = nullptr;
    // Lent records the frame must pass on untouched; their contents do not matter.
    int challenge_ = 0;
    int save_solution_context_ = 0;
    QevSaveSolutionTable save_solution_table_{};
    alignas(8) unsigned char prop_[1032] = {};
};

TEST_F(ScriptedFrame, EdgeCases) {
    const Case cases[] = {
        {"no text", std::nullopt, 0, SolverAction::succeed, solved, std::nullopt, std::nullopt, ""},
        {"empty object in a larger buffer", "{}", 16, SolverAction::succeed,
         "release(16) " + solved, "{}", std::nullopt, ""},
        {"the four whitespace bytes around the object", " \t\r\n{ \t\r\n} \t\r\n", 16,
         SolverAction::succeed, "release(16) " + solved, "{}", std::nullopt, ""},
        {"form feed before the object", "\f{}", 16, SolverAction::succeed, refused, std::nullopt,
         panic_message,
         reader_report("invalid type: character U+000C, expected a map at line 1 column 1")},
        {"non-breaking space before the object", "\xC2\xA0{}", 16, SolverAction::succeed, refused,
         std::nullopt, panic_message,
         reader_report("invalid type: character U+00A0, expected a map at line 1 column 1")},
        {"duplicate keys", R"({"k":1,"k":2})", 16, SolverAction::succeed, "release(16) " + solved,
         R"({"k":2})", std::nullopt, ""},
        {"127 levels", nested_arrays(126), 300, SolverAction::succeed, "release(300) " + solved,
         nested_arrays(126), std::nullopt, ""},
        {"128 levels", nested_arrays(127), 300, SolverAction::succeed, "release(300) module stream",
         std::nullopt, panic_message,
         reader_report("recursion limit exceeded at line 1 column 132")},
        {"empty text in an empty buffer", "", 0, SolverAction::succeed, "module stream",
         std::nullopt, panic_message,
         reader_report("EOF while parsing a value at line 1 column 0")},
        {"empty text in a buffer", "", 16, SolverAction::succeed, refused, std::nullopt,
         panic_message, reader_report("EOF while parsing a value at line 1 column 0")},
        {"blanks only", "  \n ", 16, SolverAction::succeed, refused, std::nullopt, panic_message,
         reader_report("EOF while parsing a value at line 2 column 1")},
        {"array", "[", 16, SolverAction::succeed, refused, std::nullopt, panic_message,
         reader_report("invalid type: sequence, expected a map at line 1 column 1")},
        {"letter after the object", "{} x", 16, SolverAction::succeed, refused, std::nullopt,
         panic_message, reader_report("trailing characters at line 1 column 4")},
        {"NUL after the object", "{}\0"s, 16, SolverAction::succeed, refused, std::nullopt,
         panic_message, reader_report("trailing characters at line 1 column 3")},
        {"solver that fails", R"({"a":[1,2.5,"x"]})", 32, SolverAction::fail,
         "release(32) " + solved, R"({"a":[1,2.5,"x"]})", "solver failed", ""},
        {"solver that raises", R"({"key":"a value too long for a short string"})", 64,
         SolverAction::raise, "release(64) " + solved,
         R"({"key":"a value too long for a short string"})", panic_message,
         "thread '<unnamed>' panicked at qev-binary/tests/scripted_solver:7:9:\n"
         "scripted failure in the solver\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t curr_before = curr_memory_usage();
        QevErrorChain* error = call(c.text, c.capacity, c.action);

        EXPECT_EQ(trace(*state_), c.trace);
        // Whichever way the call ended, its own exit flushed everything, unwinding included.
        EXPECT_EQ(pending_after_call_, (Pending{0, 0}));
        EXPECT_EQ(module_.strong, 0u);
        EXPECT_EQ(stream_.strong, 0u);
        EXPECT_EQ(report_, c.report);
        const bool solver_called = c.trace.find("solve") != std::string::npos;
        if (solver_called) {
            EXPECT_EQ(state_->map_present, c.map.has_value());
            EXPECT_EQ(state_->map_text, c.map.value_or(""));
        }
        if (c.error) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(describe_error_chain(error), *c.error);
            if (c.action == SolverAction::fail)
                EXPECT_EQ(error, state_->returned); // passed on unchanged
            error->table->release(error);
        } else {
            EXPECT_EQ(error, nullptr);
        }
        // Everything the frame and the reader allocated is released, the map once: only the
        // host's text buffer, released by the plug-in, is left in the count.
        const std::int64_t text_capacity = c.text ? static_cast<std::int64_t>(c.capacity) : 0;
        EXPECT_EQ(curr_memory_usage(), curr_before - text_capacity);
    }
}

TEST_F(ScriptedFrame, TextIsReleasedBeforeTheSolverRuns) {
    const std::int64_t curr_before = curr_memory_usage();
    EXPECT_EQ(call("{}", 16, SolverAction::succeed), nullptr);
    ASSERT_EQ(trace(*state_), "release(16) " + solved);
    EXPECT_EQ(state_->events[1].curr_memory_usage, curr_before - 16);
}

TEST_F(ScriptedFrame, LentArgumentsReachTheSolverUnchanged) {
    EXPECT_EQ(call("{}", 16, SolverAction::succeed), nullptr);
    EXPECT_EQ(state_->challenge, challenge());
    EXPECT_EQ(state_->save_solution_context, &save_solution_context_);
    EXPECT_EQ(state_->save_solution_table, &save_solution_table_);
    EXPECT_EQ(state_->prop, prop());
}

TEST_F(ScriptedFrame, MapLivesThroughTheSolveAndIsReleasedAfterIt) {
    const std::int64_t curr_before = curr_memory_usage();
    EXPECT_EQ(call(R"({"a":[1,2,3],"b":{"c":null}})", 64, SolverAction::succeed), nullptr);
    // While the solver runs, the map's nodes are counted; after it, they are not.
    EXPECT_GT(state_->events[1].curr_memory_usage, curr_before - 64);
    EXPECT_EQ(curr_memory_usage(), curr_before - 64);
}

TEST_F(ScriptedFrame, FailuresAreFlushedByTheFramesOwnExit) {
    for (SolverAction action : {SolverAction::succeed, SolverAction::raise}) {
        const std::uint64_t fuel_before = plugin_->counter("__fuel_remaining");
        const std::uint64_t signature_before = plugin_->counter("__runtime_signature");
        // A bad text fails in the reader; a good one reaches the solver, which raises.
        QevErrorChain* error = call(action == SolverAction::raise ? "{}" : "[", 16, action);
        ASSERT_NE(error, nullptr);
        // Nothing after the catch flushes but entry_point itself; the blocks of the unwinding
        // are charged and folded by then, and nothing is left pending.
        EXPECT_LT(plugin_->counter("__fuel_remaining"), fuel_before);
        EXPECT_NE(plugin_->counter("__runtime_signature"), signature_before);
        EXPECT_EQ(pending_after_call_, (Pending{0, 0}));
        error->table->release(error);
    }
}

} // namespace
} // namespace qev
