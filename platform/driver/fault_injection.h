#pragma once
// Armed faults: an entry-point call that a fault hits returns the fault's code at once.
#include "platform/driver/control.h"
#include "platform/driver/driver_types.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace standin {

struct Fault {
    std::string entry_point;
    CUresult code = CUDA_SUCCESS;
    qev_standin_fault_when when = QEV_STANDIN_EVERY_CALL;
    std::uint64_t nth = 0;
    qev_standin_fault_match match = QEV_STANDIN_MATCH_ANY;
    std::uintptr_t handle = 0;
    std::string function_name;
    std::uint64_t matched = 0;
    bool spent = false;
};

// The handle-typed arguments of one call, which faults may match on.
struct CallHandles {
    bool has_stream = false;
    std::uintptr_t stream = 0;
    bool has_function = false;
    std::uintptr_t function = 0;

    template <class T>
    void note(const T& value) {
        if constexpr (std::is_same_v<T, CUstream>) {
            has_stream = true;
            stream = reinterpret_cast<std::uintptr_t>(value);
        } else if constexpr (std::is_same_v<T, CUfunction>) {
            has_function = true;
            function = reinterpret_cast<std::uintptr_t>(value);
        }
    }
};

class FaultInjection {
public:
    bool arm(const qev_standin_fault& description);
    void clear() { faults_.clear(); }
    bool empty() const { return faults_.empty(); }

    // The code of the first armed fault that hits this call, or success. `kernel_name` gives
    // the kernel name of a function handle (empty when unknown).
    template <class NameOf>
    CUresult hit(const char* entry_point, const CallHandles& handles, NameOf&& kernel_name) {
        for (Fault& fault : faults_) {
            if (fault.spent || fault.entry_point != entry_point)
                continue;
            if (!matches(fault, handles, kernel_name))
                continue;
            ++fault.matched;
            if (fault.when == QEV_STANDIN_EVERY_CALL)
                return fault.code;
            if (fault.matched == fault.nth) {
                fault.spent = true;
                return fault.code;
            }
        }
        return CUDA_SUCCESS;
    }

private:
    template <class NameOf>
    static bool matches(const Fault& fault, const CallHandles& handles, NameOf& kernel_name) {
        switch (fault.match) {
        case QEV_STANDIN_MATCH_ANY:
            return true;
        case QEV_STANDIN_MATCH_STREAM:
            return handles.has_stream && handles.stream == fault.handle;
        case QEV_STANDIN_MATCH_FUNCTION:
            return handles.has_function && handles.function == fault.handle;
        case QEV_STANDIN_MATCH_FUNCTION_NAME:
            return handles.has_function && kernel_name(handles.function) == fault.function_name;
        }
        return false;
    }

    std::vector<Fault> faults_;
};

} // namespace standin
