#pragma once
// A test's handle on the stand-in compiler that the binding loads, reset for each test; at the
// end no program may be left alive in it.
#include "platform/libs/nvrtc/state.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace devbind::testing {

class NvrtcStandin : public ::testing::Test {
protected:
    void SetUp() override {
        void* library = dlopen("libnvrtc.so", RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        using StateFunction = QevStandinNvrtcState* (*)();
        auto state_function =
            reinterpret_cast<StateFunction>(dlsym(library, "qev_standin_nvrtc_state"));
        ASSERT_NE(state_function, nullptr) << "not the stand-in compiler";
        state_ = state_function();
        std::memset(&state_->call, 0, sizeof state_->call);
        state_->log_overridden = 0;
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
    void fail(const char* entry, unsigned int status) {
        std::memset(state_->call.failing_entry, 0, sizeof state_->call.failing_entry);
        if (entry != nullptr)
            std::strncpy(state_->call.failing_entry, entry, sizeof state_->call.failing_entry - 1);
        state_->call.forced_status = status;
    }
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
