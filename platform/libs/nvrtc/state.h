#pragma once
// The stand-in compiler's state as a test sees it, reached with dlsym("qev_standin_nvrtc_state")
// on the opened library.
#include "platform/libs/common/call_record.h"

extern "C" {

struct QevStandinNvrtcState {
    QevStandinCallRecord call;
    std::int64_t live_programs;   // created and not yet destroyed
    std::int32_t option_count;    // of the last compilation
    char options[512];            // its options, each ended by a line feed
    std::uint32_t log_overridden; // when not 0, the log is the first log_size bytes of `log`
    std::uint64_t log_size;
    char log[128];
    std::uint32_t ptx_size_overridden; // when not 0, the module text's size is ptx_size
    std::uint64_t ptx_size;
};

QevStandinNvrtcState* qev_standin_nvrtc_state();
}
