/*
 * Defines the one record that the scripted plug-in exports, and appends events to it with the
 * memory counter's value at that moment; once the array is full, later events are dropped.
 */
#include "qev-binary/tests/scripted/scripted_state.h"

#include "metering/counters.h"

#include <atomic>

extern "C" __attribute__((visibility("default"))) qev::testing::ScriptedState qev_scripted_state{};

namespace qev::testing {

void ScriptedState::record(Event::Kind kind, std::uint64_t size) {
    if (event_count == std::size(events))
        return;
    events[event_count++] = {kind, size,
                             std::atomic_ref(__curr_memory_usage).load(std::memory_order_relaxed)};
}

} // namespace qev::testing
