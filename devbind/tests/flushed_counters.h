#pragma once
// What metered code has flushed into the fuel budget and the execution signature so far.
#include "metering/counters.h"

#include <atomic>
#include <cstdint>

namespace devbind::testing {

struct Flushed {
    std::int64_t fuel_remaining;
    std::uint64_t signature;

    static Flushed now() {
        return {std::atomic_ref<std::int64_t>(__fuel_remaining).load(),
                std::atomic_ref<std::uint64_t>(__runtime_signature).load()};
    }
    friend bool operator==(const Flushed&, const Flushed&) = default;
};

} // namespace devbind::testing
