#pragma once
// What the stand-in runtime shows a test of the last call it answered, and how a test makes it
// fail. Reached with dlsym("qev_standin_cudart_state") on the opened library.
#include <cstdint>

extern "C" {

struct QevStandinCudartState {
    char last_entry[64];         // the entry point of the last call
    std::uint64_t arguments[9];  // its arguments, each widened to 64 bits (records: 0)
    std::uint32_t calls;         // calls answered since the library was loaded
    std::uint32_t forced_status; // when not 0, every entry point answers this status
    char description[64];        // when not empty, cudaGetErrorString's text for every status
    std::int32_t max_threads_per_block; // what the device's properties report
    unsigned char record[40];           // the record of the last call that took one by address
};

QevStandinCudartState* qev_standin_cudart_state();
}
