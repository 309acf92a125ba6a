#pragma once
// The scripted test plug-in's record of one call of entry_point, shared with the test host: what
// the solver is to do, and what the solver, the releases of the references and the shared
// allocator's releases saw, in order.
#include "host-interface/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qev::testing {

enum class SolverAction : std::uint32_t {
    succeed,
    fail,  // returns an ErrorChain of its own making
    raise, // raises an unrecoverable failure while it holds the references
};

struct Event {
    enum class Kind : char {
        solve = 'C',
        release_stream = 'S',
        release_module = 'M',
        release_block = 'F', // through the shared allocator, `size` bytes
    };
    Kind kind;
    std::uint64_t size;
    std::int64_t curr_memory_usage; // when it happened
};

struct ScriptedState {
    SolverAction action = SolverAction::succeed;

    // What the solver was given.
    const QevChallenge* challenge = nullptr;
    void* save_solution_context = nullptr;
    const QevSaveSolutionTable* save_solution_table = nullptr;
    const QevDeviceProp* prop = nullptr;
    bool map_present = false;
    std::string map_text; // the map written back as compact JSON
    // The failure it returned, for `fail`.
    const QevErrorChain* returned = nullptr;

    Event events[16];
    std::size_t event_count = 0;

    void record(Event::Kind kind, std::uint64_t size = 0);
};

} // namespace qev::testing

// Exported by the scripted plug-in.
extern "C" qev::testing::ScriptedState qev_scripted_state;
