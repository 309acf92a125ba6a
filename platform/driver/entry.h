#pragma once
// What every entry point of the stand-in does around its own work: take the state's lock,
// let an armed fault hit the call, run the call, and record it in the trace.
#include "platform/driver/device_state.h"

#include <string>
#include <vector>

namespace standin {

// One entry-point call in progress.
struct Call {
    State& state;
    // Added to the trace entry: what went wrong, or what the call named.
    std::string detail;
    // Added to the trace entry of a launch: its argument values.
    std::vector<unsigned char> launch_arguments;
};

// The kernel name of a function handle, or "" when it is none.
std::string kernel_name_of(const State& state, std::uintptr_t function);

template <class Body, class... Args>
CUresult entry(const char* entry_point, Body&& body, const Args&... args) {
    std::lock_guard lock(state_mutex());
    State& s = state();
    if (!s.faults.empty()) {
        CallHandles handles;
        (handles.note(args), ...);
        const CUresult code = s.faults.hit(entry_point, handles, [&](std::uintptr_t function) {
            return kernel_name_of(s, function);
        });
        if (code != CUDA_SUCCESS) {
            s.trace.record(entry_point, code, true, "injected", {}, args...);
            return code;
        }
    }
    Call call{s, {}, {}};
    const CUresult result = body(call);
    s.trace.record(entry_point, result, false, std::move(call.detail),
                   std::move(call.launch_arguments), args...);
    return result;
}

} // namespace standin
