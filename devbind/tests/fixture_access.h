#pragma once
// The state of the fixture driver library that the binding loaded, reached through the same
// loaded file.
#include "devbind/tests/fixtures/driver_fixture_state.h"
#include "devbind/tests/loader_calls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace devbind::testing {

template <class Function>
Function* fixture_function(const char* file_name, const char* function_name) {
    void* handle = open_unrecorded(file_name);
    EXPECT_NE(handle, nullptr) << dlerror();
    return reinterpret_cast<Function*>(dlsym(handle, function_name));
}

inline DriverFixtureState& fixture_state(const char* file_name = "libcuda.so") {
    return *fixture_function<DriverFixtureState*()>(file_name, "driver_fixture_state")();
}

inline void reset_fixture_state(const char* file_name = "libcuda.so") {
    fixture_function<void()>(file_name, "driver_fixture_reset")();
}

} // namespace devbind::testing
