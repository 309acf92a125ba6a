// Linked into every test program that does not test the budget itself: metered code under test
// runs with a budget it cannot exhaust, so a test ends on its own verdict rather than status 87.
#include "metering/counters.h"

#include <cstdint>
#include <limits>

namespace {

const bool budget_lifted = [] {
    __fuel_remaining = std::numeric_limits<std::int64_t>::max();
    return true;
}();

} // namespace
