#pragma once
// The stand-in random-number library's state as a test sees it, reached with
// dlsym("qev_standin_curand_state") on the opened library.
#include "platform/libs/common/call_record.h"

extern "C" {

struct QevStandinCurandState {
    QevStandinCallRecord call;
    std::int64_t live_generators; // created and not yet destroyed
    std::uint64_t created_kind;   // the kind of the last generator created
    std::uint64_t bound_stream;   // the stream of the last curandSetStream
    std::uint64_t destroyed;      // the last generator destroyed
};

QevStandinCurandState* qev_standin_curand_state();
}
