// Every entry point of the list, recording the call and answering "invalid input", the
// compiler's answer to what the stand-in cannot do. The definitions are weak: an entry point
// with real behaviour in entries.cpp replaces its own.
#include "devbind/src/nvrtc/sys/types.h"
#include "platform/libs/nvrtc/state.h"

using namespace devbind::nvrtc::sys;

#define NVRTC_ARGUMENTS(...) , ##__VA_ARGS__
#define DEVBIND_NVRTC_ENTRY(name, result, params, args)                                            \
    extern "C" __attribute__((weak)) result name params {                                          \
        return (result)standin::answer(qev_standin_nvrtc_state()->call, #name, [] {                \
            return NVRTC_ERROR_INVALID_INPUT;                                                      \
        } NVRTC_ARGUMENTS args);                                                                   \
    }
#include "devbind/src/nvrtc/sys/entry_points.def"
