#pragma once
// A test's handle on a stand-in GPU library that the binding loads: its state, found by the
// exported function that hands it out, and the call record in it that decides which calls fail.
#include "platform/libs/common/call_record.h"

#include <cstring>
#include <dlfcn.h>

namespace devbind::testing {

// The state of the stand-in that `file` names on the loader's path, or null when that file is
// not the stand-in.
template <class State>
State* standin_state(const char* file, const char* state_function) {
    void* library = dlopen(file, RTLD_NOW);
    if (library == nullptr)
        return nullptr;
    using StateFunction = State* (*)();
    auto function = reinterpret_cast<StateFunction>(dlsym(library, state_function));
    return function == nullptr ? nullptr : function();
}

// The next calls of `entry` (of every entry point when null) answer `status`; 0 ends that.
inline void fail_calls(QevStandinCallRecord& record, const char* entry, unsigned int status) {
    std::memset(record.failing_entry, 0, sizeof record.failing_entry);
    if (entry != nullptr)
        std::strncpy(record.failing_entry, entry, sizeof record.failing_entry - 1);
    record.forced_status = status;
}

// Forgets the last call and every forced failure.
inline void reset_calls(QevStandinCallRecord& record) {
    std::memset(&record, 0, sizeof record);
}

} // namespace devbind::testing
