/*
 * Keeps the trace of calls, the injected faults, the set of live objects and the heuristic answer
 * in one process-wide state behind one mutex. An entry point first runs begin_call, which appends
 * a trace entry and may yield a fault's status, and later end_call, which fills in the result of
 * the newest entry. Between the two it may add, remove or look up live objects. The C functions at
 * the end let a test inject faults, read the trace and the live count, and reset.
 */
#include "platform/libs/cublas/standin_state.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace standin_blas {

namespace {

struct Fault {
    std::string entry_point;
    std::uint32_t status;
    std::uint64_t remaining; // calls until it fires; 0: every call
};

struct State {
    std::mutex mutex;
    std::vector<qev_blas_call> trace;
    std::vector<Fault> faults;
    std::set<const void*> live;
    Heuristic heuristic{1, 0};
};

// Built on first use, which the language makes thread-safe, so entry points can be called during
// static initialisation.
State& state() {
    static State the_state;
    return the_state;
}

} // namespace

std::optional<std::uint32_t> begin_call(const char* entry_point, const std::uint64_t* arguments,
                                        std::uint32_t count) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    qev_blas_call call{};
    // The entry is zeroed and one byte is held back, so a truncated name still ends in a null.
    std::strncpy(call.entry_point, entry_point, sizeof call.entry_point - 1);
    call.argument_count = std::min<std::uint32_t>(count, QEV_BLAS_MAX_ARGUMENTS);
    std::copy_n(arguments, call.argument_count, call.arguments);
    s.trace.push_back(call);
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (it->entry_point != entry_point) {
            continue;
        }
        if (it->remaining == 0) {
            return it->status;
        }
        // A count of 3 lets two matching calls pass and fires on the third. A fault that fires
        // returns at once, so later faults for the same name do not count that call.
        if (--it->remaining == 0) {
            // Copied first, because erase destroys the fault.
            const std::uint32_t status = it->status;
            s.faults.erase(it);
            return status;
        }
    }
    return std::nullopt;
}

void end_call(std::uint32_t result, std::uint64_t value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A reset between begin_call and end_call leaves no entry to complete.
    if (!s.trace.empty()) {
        s.trace.back().result = result;
        s.trace.back().value = value;
    }
}

void add_live(const void* object) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.live.insert(object);
}

bool remove_live(const void* object) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.live.erase(object) == 1;
}

bool is_live(const void* object) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.live.count(object) == 1;
}

Heuristic heuristic() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.heuristic;
}

} // namespace standin_blas

using namespace standin_blas;

extern "C" {

// The live set is kept on purpose of correctness: objects made before the reset can still be
// destroyed and stay counted until then.
void qev_blas_standin_reset(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.trace.clear();
    s.faults.clear();
    s.heuristic = {1, 0};
}

int qev_blas_standin_inject(const char* entry_point, uint32_t status, uint64_t nth) {
    if (entry_point == nullptr) {
        return -1;
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.faults.push_back({entry_point, status, nth});
    return 0;
}

size_t qev_blas_standin_trace_size(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.trace.size();
}

int qev_blas_standin_trace_get(size_t index, qev_blas_call* call) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (index >= s.trace.size() || call == nullptr) {
        return -1;
    }
    *call = s.trace[index];
    return 0;
}

uint64_t qev_blas_standin_live(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.live.size();
}

void qev_blas_standin_set_heuristic(int count, uint32_t state_code) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.heuristic = {count, state_code};
}

} // extern "C"
