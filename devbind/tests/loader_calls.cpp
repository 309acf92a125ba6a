/*
 * Puts itself between the program and the dynamic loader: wrapped opens and closes are recorded,
 * then passed to the real functions unless the name is refused. One mutex guards the record and
 * the refused names inside the wrappers. A listener empties both as each test starts, so refusals
 * must be made within the test that needs them.
 */
#include "devbind/tests/loader_calls.h"

#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>

extern "C" void* __real_dlopen(const char* name, int flags);
extern "C" int __real_dlclose(void* handle);

namespace devbind::testing {

namespace {
std::mutex recording;
std::vector<std::string> refused_names;

bool refused(const char* name) {
    // A null name asks for the main program and is never refused.
    return name != nullptr &&
           std::find(refused_names.begin(), refused_names.end(), name) != refused_names.end();
}

// Each test starts with nothing recorded and nothing refused, so that the tests of one
// executable pass alike one by one and all in one process.
class ForgetBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::lock_guard lock(recording);
        loader_calls() = {};
        refused_names.clear();
    }
};

// Runs during static initialisation, before the tests start. The listener list takes ownership of
// the object.
[[maybe_unused]] const bool forgetting_between_tests = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBetweenTests);
    return true;
}();
} // namespace

LoaderCalls& loader_calls() {
    static LoaderCalls calls;
    return calls;
}

void* open_unrecorded(const char* name) {
    return __real_dlopen(name, RTLD_LAZY);
}

void refuse_names(const std::vector<std::string>& names) {
    std::lock_guard lock(recording);
    refused_names.insert(refused_names.end(), names.begin(), names.end());
}

} // namespace devbind::testing

extern "C" void* __wrap_dlopen(const char* name, int flags) {
    bool refused;
    {
        std::lock_guard lock(devbind::testing::recording);
        refused = devbind::testing::refused(name);
    }
    // Called without the lock: a library's initialisers may call dlopen themselves, and the mutex
    // is not recursive.
    void* handle = refused ? nullptr : __real_dlopen(name, flags);
    std::lock_guard lock(devbind::testing::recording);
    devbind::testing::loader_calls().opened_names.emplace_back(name == nullptr ? "" : name);
    devbind::testing::loader_calls().opened_handles.push_back(handle);
    return handle;
}

extern "C" int __wrap_dlclose(void* handle) {
    {
        std::lock_guard lock(devbind::testing::recording);
        devbind::testing::loader_calls().closed_handles.push_back(handle);
    }
    return __real_dlclose(handle);
}
