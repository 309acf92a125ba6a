#pragma once
// Leaks counted from the driver's trace: for each kind of driver object, how many a run made
// and how many release calls it made for them. The driver's own live counts cannot tell, since
// the last release of a context takes everything of that context with it.
#include "platform/driver/control_client.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qev::sweep {

struct Balance {
    std::string kind; // "allocations", "streams", ...
    std::uint64_t made = 0;
    // Release calls made: those that succeeded and those an injected fault failed (the caller
    // did release; the fault kept the driver from doing it). A release the driver itself
    // refused (a double release, an unknown handle) does not count.
    std::uint64_t released = 0;

    bool balanced() const { return made == released; }
};

// One row for each kind of object, in a fixed order.
std::vector<Balance> balance_of(const std::vector<standin::TracedCall>& trace);

} // namespace qev::sweep
