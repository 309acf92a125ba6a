/*
 * Arms the fault, runs the job, then turns the driver's call trace into lines on the findings
 * descriptor. Arming comes first because the fault must be in place before the job's first driver
 * call, and the trace is read last because it has to include the job's releases. The job's status
 * is taken before any findings are written and is returned unchanged, so the findings do not alter
 * it.
 */
#include "bench/sweep/sweep_child.h"

#include "bench/sweep/trace_balance.h"
#include "platform/driver/control_client.h"
#include "platform/host/output_status.h"

#include <cstdio>
#include <unistd.h>

namespace qev::sweep {

namespace {

bool arm(const standin::ControlClient& control, const Fault& fault) {
    switch (fault.when) {
    case Fault::When::none:
        return true;
    case Fault::When::nth_call:
        return control.inject_nth(fault.entry_point.c_str(), fault.nth, kInjectedCode);
    case Fault::When::every_call:
        return control.inject_every(fault.entry_point.c_str(), kInjectedCode);
    }
    return false;
}

} // namespace

int run_sweep_child(const host::SolveJobOptions& job, const Fault& fault, bool list_calls) {
    const standin::ControlClient control;
    // When arming fails the job does not start and no findings are written, so the run cannot pass
    // for one whose fault hit no call.
    if (!control || !arm(control, fault)) {
        std::fprintf(stderr, "fault_sweep: cannot arm the fault: %s\n", control.error().c_str());
        return 125;
    }
    const int status = host::status_after_flushing_output(host::run_solve_job(job));
    // Everything the job made has been released by now; the trace tells whether it all was.
    const std::vector<standin::TracedCall> trace = control.trace();
    // The stream takes over the descriptor, so the fclose below closes it too.
    FILE* findings = fdopen(kFindingsDescriptor, "w");
    if (findings == nullptr)
        return 125;
    std::uint64_t injected = 0;
    for (const standin::TracedCall& call : trace) {
        // An nth_call fault whose count is not reached leaves this at 0.
        injected += call.injected ? 1 : 0;
        if (list_calls)
            std::fprintf(findings, "call %s\n", call.entry_point.c_str());
    }
    std::fprintf(findings, "injected %llu\n", static_cast<unsigned long long>(injected));
    // Without this line, the counts cover the whole trace.
    if (control.trace_dropped() != 0)
        std::fprintf(findings, "dropped %llu\n",
                     static_cast<unsigned long long>(control.trace_dropped()));
    for (const Balance& row : balance_of(trace))
        std::fprintf(findings, "balance %s %llu %llu\n", row.kind.c_str(),
                     static_cast<unsigned long long>(row.made),
                     static_cast<unsigned long long>(row.released));
    std::fclose(findings);
    return status;
}

} // namespace qev::sweep
