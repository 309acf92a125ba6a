#pragma once
// The stand-in runtime's state as a test sees it, reached with dlsym("qev_standin_cudart_state")
// on the opened library.
#include "platform/libs/common/call_record.h"

extern "C" {

struct QevStandinCudartState {
    QevStandinCallRecord call;
    char description[64];               // when not empty, cudaGetErrorString's text for all
    std::int32_t max_threads_per_block; // what the device's properties report
    unsigned char record[40];           // the record of the last call that took one by address
};

QevStandinCudartState* qev_standin_cudart_state();
}
