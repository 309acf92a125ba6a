#pragma once
// The child side of the sweep: one run of the host's main job with at most one fault armed
// in the stand-in driver. What the parent needs beyond the job's own output (the driver calls
// made, how many faults hit, what was made and released) goes to a descriptor of its own, so
// that standard output and standard error stay exactly the job's.
#include "platform/host/solve_job.h"

#include <cstdint>
#include <string>

namespace qev::sweep {

// The descriptor the parent reads the child's findings from.
inline constexpr int kFindingsDescriptor = 3;

struct Fault {
    enum class When { none, nth_call, every_call };
    When when = When::none;
    std::string entry_point;
    std::uint64_t nth = 0; // with nth_call: the nth call of the entry point, from 1
};

// The injected result: CUDA_ERROR_UNKNOWN, a code no call of a healthy run returns.
inline constexpr std::uint32_t kInjectedCode = 999;

// Arms `fault`, runs the job, writes the findings and gives the job's exit status. Findings,
// one a line: "call NAME" for every traced call (only when `list_calls`), "injected N",
// "balance KIND MADE RELEASED".
int run_sweep_child(const host::SolveJobOptions& job, const Fault& fault, bool list_calls);

} // namespace qev::sweep
