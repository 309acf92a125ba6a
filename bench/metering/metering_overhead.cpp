// Times the same workloads built metered and plain and prints the ratio. Usage:
// metering_overhead [repetitions]
#include "bench/metering/workload.h"
#include "metering/counters.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using Workload = std::uint64_t (*)(std::uint32_t);

// One workload's measurements: main's verdict rests on result, while seconds only feeds the
// printed ratio.
struct Timing {
    double seconds; // the fastest repetition
    std::uint64_t result;
};

// The time starts at the largest double, so the first repetition replaces it and later ones can
// only lower it, which keeps out runs slowed by other activity on the machine. The result kept is
// the last repetition's; it stands for them all because the workloads depend on size alone.
Timing time(Workload workload, std::uint32_t size, int repetitions) {
    Timing best{std::numeric_limits<double>::max(), 0};
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        best.result = workload(size);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best.seconds = std::min(best.seconds, took.count());
    }
    return best;
}

// Fuel and signature of one metered run: the same on every target when the metering is
// target-independent.
void print_charges(const char* name, Workload metered, std::uint32_t size) {
    // Fuel counts down, so the cost is the value before the run minus the value after it. The
    // signature is printed as the xor of its values before and after, which is 0 when the run left
    // it unchanged.
    const std::int64_t budget = __fuel_remaining;
    const std::uint64_t signature = __runtime_signature;
    metered(size);
    std::printf("%-10s  fuel %lld  signature %016llx\n", name,
                static_cast<long long>(budget - __fuel_remaining),
                static_cast<unsigned long long>(signature ^ __runtime_signature));
}

bool compare(const char* name, Workload metered, Workload plain, std::uint32_t size,
             int repetitions) {
    const Timing metered_time = time(metered, size, repetitions);
    const Timing plain_time = time(plain, size, repetitions);
    std::printf("%-10s  plain %9.3f ms  metered %9.3f ms  ratio %5.2fx\n", name,
                plain_time.seconds * 1e3, metered_time.seconds * 1e3,
                metered_time.seconds / plain_time.seconds);
    if (metered_time.result != plain_time.result) {
        std::printf("%s: the two builds disagree\n", name);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 20;
    // Set once and drained by all metered runs below, repetitions included, hence the top of the
    // range.
    __fuel_remaining = std::numeric_limits<std::int64_t>::max();
    print_charges("loops", metered::loops, 1 << 16);
    print_charges("containers", metered::containers, 1 << 16);
    bool agree = compare("loops", metered::loops, plain::loops, 1 << 16, repetitions);
    // With &= the second comparison still runs and prints after the first has disagreed; && would
    // skip it.
    agree &= compare("containers", metered::containers, plain::containers, 1 << 16, repetitions);
    return agree ? 0 : 1;
}
