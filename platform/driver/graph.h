#pragma once
// Graphs made by stream capture. While a stream captures, the work given to it is kept in
// order instead of run; ending the capture makes a graph of it. An instance of a graph holds
// its own copy of the work and gives all of it to a stream at every launch.
#include "platform/driver/stream.h"

#include <cstdint>
#include <vector>

namespace standin {

struct Graph {
    std::uintptr_t handle = 0;
    Context* context = nullptr;
    std::vector<Work> work;
};

struct GraphExec {
    std::uintptr_t handle = 0;
    Context* context = nullptr;
    std::vector<Work> work;
};

} // namespace standin
