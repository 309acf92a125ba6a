/*
 * Loads a library at run time, looks up its control functions by name and forwards calls to them
 * through stored pointers. Construction either binds every function or leaves the client false
 * with a message, so callers test it before using any other method. The dynamic loader counts
 * opens of the same file and shares one copy, which is why faults set here are met by other users
 * of that library in the process.
 */
#pragma once
// A test's handle on a stand-in library's control API (control.h). It opens the file the
// binding opens, so it controls the very library the code under test calls:
//
//     standin_blas::ControlClient control("libcublas.so");
//     ASSERT_TRUE(control) << control.error();
//     control.reset();
//     control.inject("cublasCreate_v2", 3); // the next creation: CUBLAS_STATUS_ALLOC_FAILED
#include "platform/libs/cublas/control.h"

#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace standin_blas {

// Owns its strings and numbers, so a trace stays valid after a reset or after the client is gone.
struct TracedCall {
    std::string entry_point;
    std::vector<std::uint64_t> arguments;
    std::uint64_t value = 0;
    std::uint32_t result = 0;
};

class ControlClient {
public:
    explicit ControlClient(const char* file) {
        library_ = dlopen(file, RTLD_NOW);
        if (library_ == nullptr) {
            // Copied at once, because a later dl call may replace the loader's message.
            error_ = dlerror();
            return;
        }
        // The chain stops at the first missing function, so error_ names that one.
        if (!(bind(reset_, "qev_blas_standin_reset") && bind(inject_, "qev_blas_standin_inject") &&
              bind(trace_size_, "qev_blas_standin_trace_size") &&
              bind(trace_get_, "qev_blas_standin_trace_get") &&
              bind(live_, "qev_blas_standin_live") &&
              bind(set_heuristic_, "qev_blas_standin_set_heuristic"))) {
            dlclose(library_);
            // Null marks the client unusable and keeps the destructor from closing the handle
            // twice.
            library_ = nullptr;
        }
    }
    // A copy would close the library twice for a single open.
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;
    ~ControlClient() {
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    explicit operator bool() const { return library_ != nullptr; }
    const std::string& error() const { return error_; }

    void reset() const { reset_(); }
    // The nth call of `entry_point` from now (0: every call) returns `status`.
    bool inject(const char* entry_point, std::uint32_t status, std::uint64_t nth = 1) const {
        return inject_(entry_point, status, nth) == 0;
    }
    std::vector<TracedCall> trace() const {
        std::vector<TracedCall> calls;
        const std::size_t n = trace_size_();
        for (std::size_t i = 0; i < n; ++i) {
            qev_blas_call call{};
            // A refused index ends the loop, and the calls read so far are returned.
            if (trace_get_(i, &call) != 0) {
                break;
            }
            calls.push_back(
                {call.entry_point,
                 std::vector<std::uint64_t>(call.arguments, call.arguments + call.argument_count),
                 call.value, call.result});
        }
        return calls;
    }
    std::vector<std::string> entry_points() const {
        std::vector<std::string> names;
        for (const TracedCall& call : trace()) {
            names.push_back(call.entry_point);
        }
        return names;
    }
    std::uint64_t live() const { return live_(); }
    void set_heuristic(int count, std::uint32_t state) const { set_heuristic_(count, state); }

private:
    // The cast checks nothing: the slot's type comes from the declaration in control.h, so the
    // library must export the name with that same signature.
    template <class F>
    bool bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(library_, name));
        if (slot == nullptr) {
            error_ = std::string("the control API lacks ") + name;
        }
        return slot != nullptr;
    }

    void* library_ = nullptr;
    std::string error_;
    // decltype does not evaluate its operand, so these declarations need no linking against the
    // library.
    decltype(&qev_blas_standin_reset) reset_ = nullptr;
    decltype(&qev_blas_standin_inject) inject_ = nullptr;
    decltype(&qev_blas_standin_trace_size) trace_size_ = nullptr;
    decltype(&qev_blas_standin_trace_get) trace_get_ = nullptr;
    decltype(&qev_blas_standin_live) live_ = nullptr;
    decltype(&qev_blas_standin_set_heuristic) set_heuristic_ = nullptr;
};

} // namespace standin_blas
