// Every entry point of the list, answering "not supported" (801) and recording the call. The
// definitions are weak: an entry point with real behaviour elsewhere in the library replaces
// its definition here.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

namespace {

struct Unsupported {
    const char* entry_point;

    template <class... Args>
    CUresult operator()(const Args&... args) const {
        return standin::entry(
            entry_point, [](standin::Call&) { return CUDA_ERROR_NOT_SUPPORTED; }, args...);
    }
};

} // namespace

#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    extern "C" __attribute__((weak)) result name params {                                          \
        return Unsupported{#name} args;                                                            \
    }
#include "devbind/src/driver/sys/entry_points.def"
