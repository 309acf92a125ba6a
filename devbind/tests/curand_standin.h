#pragma once
// A test's handle on the stand-in random-number library that the binding loads, reset for
// each test; at the end no generator may be left alive in it.
#include "devbind/tests/standin_library.h"
#include "platform/libs/curand/state.h"

#include <gtest/gtest.h>
#include <string>

namespace devbind::testing {

class CurandStandin : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = standin_state<QevStandinCurandState>("libcurand.so", "qev_standin_curand_state");
        ASSERT_NE(state_, nullptr) << "the stand-in library is not on the loader's path";
        reset_calls(state_->call);
        live_before_ = state_->live_generators;
    }

    void TearDown() override {
        EXPECT_EQ(state_->live_generators, live_before_) << "generators left";
    }

    QevStandinCurandState& state() { return *state_; }
    std::string last_entry() const { return state_->call.last_entry; }
    // The next calls of `entry` (every entry point when null) answer `status`.
    void fail(const char* entry, unsigned int status) { fail_calls(state_->call, entry, status); }

private:
    QevStandinCurandState* state_ = nullptr;
    std::int64_t live_before_ = 0;
};

} // namespace devbind::testing
