// Every entry point of the list, recording the call and answering "not initialized", the
// library's answer to what it cannot do here. The definitions are weak: an entry point with
// real behaviour in entries.cpp replaces its own.
#include "devbind/src/curand/sys/types.h"
#include "platform/libs/curand/state.h"

using namespace devbind::curand::sys;

#define DEVBIND_CURAND_ENTRY(name, result, params, args)                                           \
    extern "C" __attribute__((weak)) result name params {                                          \
        return standin::answer(qev_standin_curand_state()->call, #name, [] {                       \
            return CURAND_STATUS_NOT_INITIALIZED;                                                  \
        } CURAND_ARGUMENTS args);                                                                  \
    }
#define CURAND_ARGUMENTS(...) , ##__VA_ARGS__
#include "devbind/src/curand/sys/entry_points.def"
