#pragma once
// A test's handle on the stand-in runtime that the binding loads: the state of its last call,
// reset for each test.
#include "platform/libs/cudart/state.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace devbind::testing {

class RuntimeStandin : public ::testing::Test {
protected:
    void SetUp() override {
        void* library = dlopen("libcudart.so", RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            library = dlopen("libcudart.so", RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        using StateFunction = QevStandinCudartState* (*)();
        auto state_function =
            reinterpret_cast<StateFunction>(dlsym(library, "qev_standin_cudart_state"));
        ASSERT_NE(state_function, nullptr) << "not the stand-in runtime";
        state_ = state_function();
        std::memset(&state_->call, 0, sizeof state_->call);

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
