// The profiler: there is nothing to profile, so start and stop only succeed.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

using standin::Call;
using standin::entry;

extern "C" CUresult cuProfilerStart() {
    return entry(__func__, [](Call& call) {
        return call.state.initialized ? CUDA_SUCCESS : CUDA_ERROR_NOT_INITIALIZED;
    });
}

extern "C" CUresult cuProfilerStop() {
    return entry(__func__, [](Call& call) {
        return call.state.initialized ? CUDA_SUCCESS : CUDA_ERROR_NOT_INITIALIZED;
    });
}
