#pragma once
// A test's handle on the stand-in runtime that the binding loads: the state of its last call,
// reset for each test.
#include "devbind/tests/standin_library.h"
#include "platform/libs/cudart/state.h"

#include <gtest/gtest.h>
#include <string>

namespace devbind::testing {

class RuntimeStandin : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = standin_state<QevStandinCudartState>("libcudart.so", "qev_standin_cudart_state");
        ASSERT_NE(state_, nullptr) << "the stand-in runtime is not on the loader's path";
        reset_calls(state_->call);
        state_->description[0] = '\0';
        state_->max_threads_per_block = 1024;
    }

    QevStandinCudartState& state() { return *state_; }
    std::string last_entry() const { return state_->call.last_entry; }
    void describe_every_status_as(const char* text) {
        std::strncpy(state_->description, text, sizeof state_->description - 1);
    }

private:
    QevStandinCudartState* state_ = nullptr;
};

} // namespace devbind::testing
