#pragma once
// The state of the fixture driver library that the binding loaded, reached through the same
// loaded file.
#include "devbind/tests/fixtures/driver_fixture_state.h"
#include "devbind/tests/loader_calls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace devbind::testing {

inline DriverFixtureState& fixture_state(const char* file_name = "libcuda.so") {
    void* handle = open_unrecorded(file_name);
    EXPECT_NE(handle, nullptr) << dlerror();
    auto* get = reinterpret_cast<DriverFixtureState* (*)()>(dlsym(handle, "driver_fixture_state"));
    return *get();
}

} // namespace devbind::testing
