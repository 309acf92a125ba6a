#pragma once
// A test's handle on the stand-in compiler that the binding loads, reset for each test; at the
// end no program may be left alive in it.
#include "devbind/tests/standin_library.h"
#include "platform/libs/nvrtc/state.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace devbind::testing {

class NvrtcStandin : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = standin_state<QevStandinNvrtcState>("libnvrtc.so", "qev_standin_nvrtc_state");
        ASSERT_NE(state_, nullptr) << "the stand-in compiler is not on the loader's path";
        reset_calls(state_->call);
        state_->log_overridden = 0;
        state_->ptx_size_overridden = 0;
        state_->option_count = -1;
        live_before_ = state_->live_programs;
    }

    void TearDown() override { EXPECT_EQ(state_->live_programs, live_before_) << "programs left"; }

    QevStandinNvrtcState& state() { return *state_; }
    std::string last_entry() const { return state_->call.last_entry; }
    // The options of the last compilation, in order.
    std::vector<std::string> compiled_options() const {
        std::vector<std::string> options;
        std::istringstream lines(state_->options);
        for (std::string line; std::getline(lines, line);)
            options.push_back(line);
        return options;
    }
    // The next calls of `entry` (every entry point when null) answer `status`.
    void fail(const char* entry, unsigned int status) { fail_calls(state_->call, entry, status); }
    // Every log fetched from now on is these bytes.
    void override_log(std::string_view bytes) {
        std::memcpy(state_->log, bytes.data(), bytes.size());
        state_->log_size = bytes.size();
        state_->log_overridden = 1;
    }
    std::int64_t live_programs() const { return state_->live_programs - live_before_; }

private:
    QevStandinNvrtcState* state_ = nullptr;
    std::int64_t live_before_ = 0;
};

} // namespace devbind::testing
