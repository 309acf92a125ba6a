/*
 * Looks up the control functions by name when a client is built, then forwards its methods through
 * the stored pointers. Either all names are found or the library is closed again, so a client is
 * usable exactly when it converts to true; the forwarding methods do not test this themselves.
 * Result codes become bools, and borrowed texts and bytes are copied into owning values, so what a
 * test holds outlives the next call or reset. The driver's state lives in the library, not in the
 * client, so two clients on the same file steer the same driver.
 */
#pragma once
// A test's handle on the stand-in driver's control API (control.h). It opens the same file
// the binding opens, "libcuda.so" on LD_LIBRARY_PATH, so it controls the very library that the
// code under test is calling:
//
//     standin::ControlClient control;
//     ASSERT_TRUE(control) << control.error();
//     control.reset();
//     control.inject_nth("cuMemAlloc_v2", 2, 2); // the second allocation: out of memory
//     ... run the code under test ...
//     EXPECT_EQ(control.entry_points(), (std::vector<std::string>{"cuInit", ...}));
//     EXPECT_EQ(control.live().allocations, 0u);
#include "platform/driver/control.h"

#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace standin {

// An owning copy of qev_standin_call, whose pointers would go stale at the next readout, clear or
// reset.
struct TracedCall {
    std::string entry_point;
    std::uint32_t result = 0;
    bool injected = false;
    std::string arguments;
    std::string detail;
    std::vector<unsigned char> launch_arguments;
};

class ControlClient {
public:
    // Does not throw when the library or a name is absent: it leaves `library_` null and the
    // reason in `error_`, for the caller to test.
    explicit ControlClient(const char* file = "libcuda.so") {
        library_ = dlopen(file, RTLD_NOW);
        if (!library_) {
            // Copied into a string at once, because a later call to the loader may overwrite the
            // text dlerror returns.
            error_ = dlerror();
            return;
        }
        // The chain stops at the first name that is not found, so `error_` names that one. A
        // function added to the control API needs a slot below and a link in this chain.
        if (!(bind(reset_, "qev_standin_reset") && bind(inject_, "qev_standin_inject_fault") &&
              bind(clear_faults_, "qev_standin_clear_faults") &&
              bind(trace_size_, "qev_standin_trace_size") &&
              bind(trace_get_, "qev_standin_trace_get") &&
              bind(trace_clear_, "qev_standin_trace_clear") &&
              bind(trace_enable_, "qev_standin_trace_enable") &&
              bind(trace_dropped_, "qev_standin_trace_dropped") &&
              bind(live_counts_, "qev_standin_live_counts") &&
              bind(set_device_count_, "qev_standin_set_device_count") &&
              bind(set_device_memory_, "qev_standin_set_device_memory") &&
              bind(set_attribute_, "qev_standin_set_attribute") &&
              bind(set_device_name_, "qev_standin_set_device_name") &&
              bind(set_deferred_default_, "qev_standin_set_deferred_default") &&
              bind(set_stream_deferred_, "qev_standin_set_stream_deferred") &&
              bind(set_kernel_threads_, "qev_standin_set_kernel_threads") &&
              bind(keep_argument_, "qev_standin_keep_argument") &&
              bind(kept_buffer_, "qev_standin_kept_buffer") &&
              bind(set_empty_capture_gives_null_graph_,
                   "qev_standin_set_empty_capture_gives_null_graph"))) {
            // Setting the pointer to null makes the client convert to false and keeps the
            // destructor from closing the library a second time. Slots bound before the failure
            // keep their old addresses, so nothing may be called through them.
            dlclose(library_);
            library_ = nullptr;
        }
    }
    // A copy would own the same dlopen reference and close it twice. Deleting the copies also
    // leaves the class without moves.
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;
    ~ControlClient() {
        if (library_)
            dlclose(library_);
    }

    explicit operator bool() const { return library_ != nullptr; }
    // Why the library or a name of the control API could not be found.
    const std::string& error() const { return error_; }
    // The opened library, for looking up entry points.
    void* library() const { return library_; }

    void reset() const { reset_(); }

    bool inject(const qev_standin_fault& fault) const { return inject_(&fault) == 0; }
    // The braces fill qev_standin_fault by position (entry point, code, when, nth, match, handle,
    // function name), so a change in its field order must be repeated here.
    bool inject_nth(const char* entry_point, std::uint64_t nth, std::uint32_t code) const {
        return inject({entry_point, code, QEV_STANDIN_NTH_CALL, nth, QEV_STANDIN_MATCH_ANY, nullptr,
                       nullptr});
    }
    // Passes 0 for `nth`, which only has a meaning with QEV_STANDIN_NTH_CALL.
    bool inject_every(const char* entry_point, std::uint32_t code) const {
        return inject({entry_point, code, QEV_STANDIN_EVERY_CALL, 0, QEV_STANDIN_MATCH_ANY, nullptr,
                       nullptr});
    }
    void clear_faults() const { clear_faults_(); }

    std::vector<TracedCall> trace() const {
        std::vector<TracedCall> calls;
        // The size and each entry are read under separate holds of the driver's lock. If another
        // thread clears the trace in between, trace_get_ fails and the loop ends with the calls
        // copied so far.
        const std::size_t n = trace_size_();
        for (std::size_t i = 0; i < n; ++i) {
            qev_standin_call call{};
            if (trace_get_(i, &call) != 0)
                break;
            // Copied before the next trace_get_ replaces the texts. A call without launch
            // arguments has size 0 and gives an empty vector.
            calls.push_back(
                {call.entry_point, call.result, call.injected != 0, call.arguments, call.detail,
                 std::vector<unsigned char>(call.launch_arguments,
                                            call.launch_arguments + call.launch_arguments_size)});
        }
        return calls;
    }
    // The names of the traced calls, in order.
    std::vector<std::string> entry_points() const {
        // Built on trace(), so the arguments and details of each call are copied too, and then
        // dropped.
        std::vector<std::string> names;
        for (const TracedCall& call : trace())
            names.push_back(call.entry_point);
        return names;
    }
    void trace_clear() const { trace_clear_(); }
    void trace_enable(bool enabled) const { trace_enable_(enabled ? 1 : 0); }
    std::uint64_t trace_dropped() const { return trace_dropped_(); }

    qev_standin_counts live() const {
        qev_standin_counts counts{};
        live_counts_(&counts);
        return counts;
    }

    // The C functions report success as 0; this and the other setters with a result turn that into
    // true.
    bool set_device_count(int count) const { return set_device_count_(count) == 0; }
    bool set_device_memory(int ordinal, std::uint64_t bytes) const {
        return set_device_memory_(ordinal, bytes) == 0;
    }
    bool set_attribute(int ordinal, int attribute, int value) const {
        return set_attribute_(ordinal, attribute, value) == 0;
    }
    bool set_device_name(int ordinal, const char* name) const {
        return set_device_name_(ordinal, name) == 0;
    }
    void set_deferred_default(bool deferred) const { set_deferred_default_(deferred ? 1 : 0); }
    // A null stream means the default stream of the current context, not an error in itself.
    bool set_stream_deferred(const void* stream, bool deferred) const {
        return set_stream_deferred_(stream, deferred ? 1 : 0) == 0;
    }
    void set_kernel_threads(unsigned threads) const { set_kernel_threads_(threads); }
    bool keep_argument(const char* kernel, std::uint32_t argument) const {
        return keep_argument_(kernel, argument) == 0;
    }
    // The kept buffers, in the order the launches ran.
    std::vector<std::vector<unsigned char>> kept_buffers() const {
        std::vector<std::vector<unsigned char>> kept;
        for (std::size_t i = 0;; ++i) {
            // Asks for the size first: capacity 0 copies nothing, so the null pointer is allowed.
            // The API has no call for the number of kept buffers, so the loop runs until the index
            // is past the end.
            const std::uint64_t bytes = kept_buffer_(i, nullptr, 0);
            if (bytes == UINT64_MAX)
                return kept;
            // Makes the vector its full size, zero-filled, so that the second call can write
            // straight into it.
            kept.emplace_back(bytes);
            kept_buffer_(i, kept.back().data(), bytes);
        }
    }
    void set_empty_capture_gives_null_graph(bool enabled) const {
        set_empty_capture_gives_null_graph_(enabled ? 1 : 0);
    }

private:
    // F is deduced from the slot, so the address is cast to exactly the type control.h declares.
    // The cast itself cannot notice a library built with a different signature.
    template <class F>
    bool bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(library_, name));
        if (!slot)
            error_ = std::string("the control API lacks ") + name;
        return slot != nullptr;
    }

    void* library_ = nullptr;
    std::string error_;
    // decltype takes only the type from the declaration and does not refer to the function, so a
    // test needs no linking against the driver for these.
    decltype(&qev_standin_reset) reset_ = nullptr;
    decltype(&qev_standin_inject_fault) inject_ = nullptr;
    decltype(&qev_standin_clear_faults) clear_faults_ = nullptr;
    decltype(&qev_standin_trace_size) trace_size_ = nullptr;
    decltype(&qev_standin_trace_get) trace_get_ = nullptr;
    decltype(&qev_standin_trace_clear) trace_clear_ = nullptr;
    decltype(&qev_standin_trace_enable) trace_enable_ = nullptr;
    decltype(&qev_standin_trace_dropped) trace_dropped_ = nullptr;
    decltype(&qev_standin_live_counts) live_counts_ = nullptr;
    decltype(&qev_standin_set_device_count) set_device_count_ = nullptr;
    decltype(&qev_standin_set_device_memory) set_device_memory_ = nullptr;
    decltype(&qev_standin_set_attribute) set_attribute_ = nullptr;
    decltype(&qev_standin_set_device_name) set_device_name_ = nullptr;
    decltype(&qev_standin_set_deferred_default) set_deferred_default_ = nullptr;
    decltype(&qev_standin_set_stream_deferred) set_stream_deferred_ = nullptr;
    decltype(&qev_standin_set_kernel_threads) set_kernel_threads_ = nullptr;
    decltype(&qev_standin_keep_argument) keep_argument_ = nullptr;
    decltype(&qev_standin_kept_buffer) kept_buffer_ = nullptr;
    decltype(&qev_standin_set_empty_capture_gives_null_graph) set_empty_capture_gives_null_graph_ =
        nullptr;
};

} // namespace standin
