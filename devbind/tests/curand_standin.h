#pragma once
// A test's handle on the stand-in random-number library that the binding loads, reset for
// each test.
#include "platform/libs/curand/state.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace devbind::testing {

class CurandStandin : public ::testing::Test {
protected:
    void SetUp() override {
        void* library = dlopen("libcurand.so", RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        using StateFunction = QevStandinCurandState* (*)();
        auto state_function =
            reinterpret_cast<StateFunction>(dlsym(library, "qev_standin_curand_state"));
        ASSERT_NE(state_function, nullptr) << "not the stand-in library";
        state_ = state_function();
        std::memset(&state_->call, 0, sizeof state_->call);
        live_before_ = state_->live_generators;
    }

    void TearDown() override {
        EXPECT_EQ(state_->live_generators, live_before_) << "generators left";
    }

    QevStandinCurandState& state() { return *state_; }
    std::string last_entry() const { return state_->call.last_entry; }
    // The next calls of `entry` (every entry point when null) answer `status`.
    void fail(const char* entry, unsigned int status) {
        std::memset(state_->call.failing_entry, 0, sizeof state_->call.failing_entry);
        if (entry != nullptr)
            std::strncpy(state_->call.failing_entry, entry, sizeof state_->call.failing_entry - 1);
        state_->call.forced_status = status;
    }

private:
    QevStandinCurandState* state_ = nullptr;
    std::int64_t live_before_ = 0;
};

} // namespace devbind::testing
