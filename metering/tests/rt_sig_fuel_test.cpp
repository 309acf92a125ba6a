// The GPU side of the counters: each operation moves one counter, wrapping, and the fuel check
// takes what was charged exactly once.
#include "devbind/src/rt_sig_fuel.h"
#include "metering/counters.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace qev::metering {
namespace {

using namespace devbind;

// Steps of one case run in order on the same counters, so `expected` is the absolute value reached
// so far, not the change the step makes.
struct Step {
    enum Kind { take_fuel, add_device, remove_device, add_host, remove_host } kind;
    std::uint64_t argument; // the byte count; for take_fuel, the fuel charged before the take
    std::uint64_t expected; // the counter after the step; for take_fuel, what the take returns
};

struct CounterCase {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest prints a parameter through this overload; without it a case would show up as raw
// bytes.
void PrintTo(const CounterCase& test, std::ostream* out) {
    *out << test.name;
}

class GpuCounters : public ::testing::TestWithParam<CounterCase> {};

TEST_P(GpuCounters, EachOperationMovesItsCounter) {
    // The counters are globals that outlast a case, and the expected values are absolute, so each
    // case has to start from zero.
    __devbind_fuel_used = __devbind_device_memory_used = __devbind_host_memory_used = 0;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::take_fuel:
            // The charge is added to the counter directly, because the operation tested here is
            // the take.
            __devbind_fuel_used += step.argument;
            EXPECT_EQ(RTSigFuel::take_fuel_used(), step.expected);
            // The take must also empty the counter: after 42 is charged and taken, a second take
            // with nothing new charged gives 0.
            EXPECT_EQ(__devbind_fuel_used, 0u);
            break;
        case Step::add_device:
            RTSigFuel::add_device_memory_used(step.argument);
            EXPECT_EQ(__devbind_device_memory_used, step.expected);
            break;
        case Step::remove_device:
            RTSigFuel::remove_device_memory_used(step.argument);
            EXPECT_EQ(__devbind_device_memory_used, step.expected);
            break;
        case Step::add_host:
            RTSigFuel::add_host_memory_used(step.argument);
            EXPECT_EQ(__devbind_host_memory_used, step.expected);
            break;
        case Step::remove_host:
            RTSigFuel::remove_host_memory_used(step.argument);
            EXPECT_EQ(__devbind_host_memory_used, step.expected);
            break;
        }
    }
}

// The wrapping cases use unsigned 64-bit arithmetic: 0 - 5 is 2^64 - 5, written as ~0 - 4, and
// adding 5 returns to 0. For host bytes, 7 - 8 gives 2^64 - 1, which is ~0.
INSTANTIATE_TEST_SUITE_P(
    Metering, GpuCounters,
    ::testing::Values(
        CounterCase{"TakeFuelUsedTwice", {{Step::take_fuel, 42, 42}, {Step::take_fuel, 0, 0}}},
        CounterCase{"TakeWithNothingCharged", {{Step::take_fuel, 0, 0}}},
        CounterCase{"DeviceBytesAddAndRemove",
                    {{Step::add_device, 4096, 4096}, {Step::remove_device, 1024, 3072}}},
        CounterCase{"DeviceBytesWrapBelowZero",
                    {{Step::remove_device, 5, ~std::uint64_t{0} - 4}, {Step::add_device, 5, 0}}},
        CounterCase{"HostBytesWrapBelowZero",
                    {{Step::add_host, 7, 7}, {Step::remove_host, 8, ~std::uint64_t{0}}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qev::metering
