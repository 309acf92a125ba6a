// One row of the quality benchmark (scripts/bench quality runs it once per instance): the
// host's main job as qev-host runs it, then the refinement rounds the solver ran, counted as
// the launches of compute_refinement_moves in the stand-in driver's trace: one each round,
// the last round (the one that finds nothing more to apply) included.
//     LD_LIBRARY_PATH=<the stand-in driver's folder> quality_instance HYPEREDGES SEED THREADS
// THREADS is the stand-in's kernel worker count (0: one per core).
#include "platform/driver/control_client.h"
#include "platform/host/number_text.h"
#include "platform/host/seed_text.h"
#include "platform/host/solve_job.h"

#include <cinttypes>
#include <cstdio>

namespace {

// qev-host's own default: the budget is not what this benchmark measures.
constexpr std::int64_t solve_budget = 1'000'000'000'000;

} // namespace

int main(int argc, char** argv) {
    std::uint32_t hyperedges = 0;
    unsigned threads = 0;
    const auto seed = argc == 4 ? qev::host::read_seed_text(argv[2]) : std::nullopt;
    if (!seed || !qev::host::read_number(argv[1], hyperedges) || hyperedges == 0 ||
        !qev::host::read_number(argv[3], threads)) {
        std::fprintf(stderr, "usage: quality_instance HYPEREDGES SEED THREADS\n");
        return 2;
    }
    // The same library the host's binding opens by this name, so its trace sees the solve.
    const standin::ControlClient control("libcuda.so");
    if (!control) {
        std::fprintf(stderr, "the stand-in driver's control: %s\n", control.error().c_str());
        return 2;
    }
    control.set_kernel_threads(threads);
    const int status = qev::host::run_solve_job(
        {QEV_DEFAULT_PLUGIN, QEV_DEFAULT_MODULE, hyperedges, *seed, solve_budget});

    std::uint64_t rounds = 0;
    for (const standin::TracedCall& call : control.trace()) {
        if (call.entry_point == "cuLaunchKernel" && call.detail == "compute_refinement_moves")
            ++rounds;
    }
    if (control.trace_dropped() != 0)
        std::printf("refinement rounds: unknown (the trace was full)\n");
    else
        std::printf("refinement rounds: %" PRIu64 "\n", rounds);
    return status;
}
