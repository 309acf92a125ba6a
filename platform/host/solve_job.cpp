/*
 * Runs one instance from generation to verdict and turns each outcome into printed lines and an
 * exit status. The driver objects are made first and shared by generation, the plug-in's call and
 * the evaluation, each step starting only if the one before it succeeded. A solver that returns an
 * error does not stop the job: whatever it saved is still evaluated and the counters are still
 * printed. The stage name lives in the outermost function, so a panic can be reported against the
 * step it interrupted.
 */
#include "platform/host/solve_job.h"

#include "devbind/src/driver/result/device.h"
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "metering/counters.h"
#include "platform/host/instance_export.h"
#include "platform/host/instance_size.h"
#include "platform/host/plugin.h"
#include "platform/host/plugin_call.h"
#include "platform/host/seed_text.h"
#include "platform/host/solution_receiver.h"
#include "qev-binary/src/error_chain_text.h"
#include "qev-challenges/src/hypergraph/evaluate_connectivity_metric.h"
#include "qev-challenges/src/hypergraph/generate_instance.h"
#include "rt/panic.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace qev::host {

namespace {

namespace safe = devbind::driver::safe;
namespace hypergraph = qev_challenges::hypergraph;
using Clock = std::chrono::steady_clock;
using qev::ErrorChain;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reports on standard output, as part of the job's report, and returns the exit status so that a
// step can fail in one statement.
int fail(const std::string& what, const std::string& why) {
    std::printf("%s failed: %s\n", what.c_str(), why.c_str());
    return 1;
}

// The counters are read as unsigned words, so those that may go below zero are cast to signed
// before printing. Fuel used is derived, not read: a budget of 1000 with 400 remaining prints 600
// used. This holds only if the budget passed here is the one written to the counter before the
// call.
void print_counter_report(const Plugin& plugin, std::int64_t budget) {
    const auto value = [&](const char* name) { return plugin.counter(name); };
    const auto remaining = static_cast<std::int64_t>(value("__fuel_remaining"));
    std::printf("fuel: budget %" PRId64 ", used %" PRId64 ", remaining %" PRId64 "\n", budget,
                budget - remaining, remaining);
    std::printf("signature: %" PRIu64 "\n", value("__runtime_signature"));
    std::printf("host memory: current %" PRId64 ", max %" PRId64 ", total %" PRIu64 " bytes\n",
                static_cast<std::int64_t>(value("__curr_memory_usage")),
                static_cast<std::int64_t>(value("__max_memory_usage")),
                value("__total_memory_usage"));
    std::printf("gpu libraries: fuel %" PRIu64 ", signature %" PRIu64 ", device memory %" PRIu64
                ", host memory %" PRIu64 " bytes\n",
                value("__devbind_fuel_used"), value("__devbind_runtime_signature"),
                value("__devbind_device_memory_used"), value("__devbind_host_memory_used"));
}

// An evaluation that fails for any reason other than a refused partition failed on a driver
// operation, and its chain is then that DriverError's text.
bool is_driver_failure(const ErrorChain& error) {
    const auto messages = error.messages();
    // The emptiness test must come first, since front() on an empty list is undefined.
    return !messages.empty() && messages.front().starts_with("DriverError(");
}

// The job's steps; `stage` names the one under way, for a failure that unwinds out of it.
int run_stages(const SolveJobOptions& options, const char*& stage) {
    // The host's own copy of the metered packages (generation, evaluation) works for the host:
    // only the plug-in's budget limits anything.
    __fuel_remaining = std::numeric_limits<std::int64_t>::max();

    stage = "context creation";
    auto context = safe::CudaContext::new_(0);
    if (context.is_err())
        return fail(stage, context.err()->describe());
    stage = "reading the device's memory";
    const auto device_bytes = devbind::driver::result::device::total_mem((*context.ok())->device());
    if (device_bytes.is_err())
        return fail(stage, device_bytes.err()->describe());
    // An empty text means the count is accepted. The check needs the device's memory size, hence
    // its place after the context, and it comes before the module is loaded or anything is
    // generated.
    if (const std::string refusal =
            refusal_of_hyperedge_count(options.num_hyperedges, *device_bytes.ok());
        !refusal.empty()) {
        std::fprintf(stderr, "qev-host: %s\n", refusal.c_str());
        return 2;
    }
    stage = "stream creation";
    auto stream = (*context.ok())->new_stream();
    if (stream.is_err())
        return fail(stage, stream.err()->describe());
    stage = "loading the module";
    auto module = (*context.ok())->load_module(safe::Ptx::from_file(options.module_path));
    if (module.is_err())
        return fail("loading the module " + options.module_path, module.err()->describe());
    stage = "reading the device's threads per block";
    // Only the solve uses this limit, but asking now lets a failed query end the job before any
    // generation time is spent.
    const auto max_threads =
        (*context.ok())->attribute(devbind::driver::sys::CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK);
    if (max_threads.is_err())
        return fail(stage, max_threads.err()->describe());

    // Needed only for an export, and called before generation starts; a returned value holds the
    // reason for failure.
    if (!options.export_dir.empty())
        if (auto failed = keep_baseline_partition())
            return fail("export to " + options.export_dir, *failed);
    stage = "generation";
    const Clock::time_point generation_start = Clock::now();
    // Clones hand over second references, so the job's own module and stream stay valid for the
    // solve and the evaluation.
    auto generated = hypergraph::generate_instance(options.seed, {options.num_hyperedges},
                                                   module.ok()->clone(), stream.ok()->clone());
    const double generation_ms = milliseconds_since(generation_start);
    if (generated.is_err())
        return fail(stage, generated.err()->describe());
    // Refers into the generation's result, which therefore has to stay alive until the evaluation
    // and the export are done.
    const hypergraph::Challenge& challenge = *generated.ok();
    std::printf("seed: %s\n", write_seed_text(challenge.seed).c_str());
    std::printf("instance: %u hyperedges, %u nodes, %u parts of at most %u nodes, %u connections\n",
                challenge.num_hyperedges, challenge.num_nodes, challenge.num_parts,
                challenge.max_part_size, challenge.total_connections);
    std::printf("baseline connectivity: %u\n", challenge.baseline_connectivity_metric);
    // Generation may drop nodes that no hyperedge holds; with fewer nodes than parts no
    // partition can be valid, whatever the solver does.
    if (challenge.num_nodes < challenge.num_parts) {
        // With 60 nodes for 64 parts, for example, at least four parts would stay empty. The
        // status is 1 rather than 2, because 2 is kept for a count refused before generation.
        std::printf("instance refused: %u nodes cannot fill %u parts; a few more hyperedges give "
                    "enough nodes\n",
                    challenge.num_nodes, challenge.num_parts);
        return 1;
    }
    // Written before the solve, so that a failed export costs no solving time.
    if (!options.export_dir.empty()) {
        stage = "export";
        if (auto failed = export_instance(options.export_dir, challenge, **stream.ok()))
            return fail("export to " + options.export_dir, *failed);
    }

    stage = "opening the plug-in";
    std::string error;
    const auto plugin = Plugin::open(options.plugin_path, error);
    if (!plugin)
        return fail("opening the plug-in " + options.plugin_path, error);
    // This is the plug-in's own counter, separate from the host's one set at the start. It has to
    // be written before the call, and the cast keeps the bits, so the report reads the same signed
    // number back.
    plugin->counter("__fuel_remaining") = static_cast<std::uint64_t>(options.fuel_budget);
    std::printf("plug-in: %s\n", options.plugin_path.c_str());
    // A budget the plug-in exhausts ends the process inside the call: what is known is out.
    std::fflush(stdout);

    stage = "solving";
    SolutionReceiver receiver;
    const Clock::time_point solve_start = Clock::now();
    QevErrorChain* solve_error = call_entry_point(*plugin, challenge, receiver, *module.ok(),
                                                  *stream.ok(), *max_threads.ok());
    // Taken before any result is printed, so the figure covers the call alone.
    const double solve_ms = milliseconds_since(solve_start);
    const bool solved = solve_error == nullptr;
    if (solved) {
        std::printf("solver: succeeded\n");
    } else {
        // The chain is described before it is released, as its text cannot be read afterwards. The
        // release goes through the chain's own table and needs the plug-in still open.
        std::printf("solver: failed: %s\n", describe_error_chain(solve_error).c_str());
        solve_error->table->release(solve_error);
    }
    std::printf("solutions saved: %" PRIu64 "\n", receiver.calls());

    stage = "evaluation";
    bool accepted = false;
    double evaluation_ms = 0;
    // Decided by what was saved, not by whether the solver succeeded: a solver that saves a
    // partition and then fails still has it evaluated.
    if (!receiver.solution()) {
        std::printf("achieved connectivity: none (no solution)\n");
    } else {
        const Clock::time_point evaluation_start = Clock::now();
        const auto metric = hypergraph::evaluate_connectivity_metric(
            challenge, *receiver.solution(), module.ok()->clone(), stream.ok()->clone());
        evaluation_ms = milliseconds_since(evaluation_start);
        if (metric.is_ok()) {
            accepted = true;
            std::printf("achieved connectivity: %u (valid partition)\n", *metric.ok());
        } else {
            // Both cases leave the partition unaccepted; the wording separates a driver operation
            // that failed, which says nothing about the partition, from a partition that was
            // refused.
            std::printf("achieved connectivity: none (%s: %s)\n",
                        is_driver_failure(*metric.err()) ? "evaluation failed" : "invalid",
                        metric.err()->describe().c_str());
        }
    }
    // The evaluation just done does not show in these figures, since it charges the host's copy of
    // the counters.
    print_counter_report(*plugin, options.fuel_budget);
    std::printf("time: generation %.1f ms, solve %.1f ms, evaluation %.1f ms\n", generation_ms,
                solve_ms, evaluation_ms);
    if (!options.export_dir.empty()) {
        // Also runs when nothing was saved; the exporter then gets an empty optional.
        if (auto failed = export_solution(options.export_dir, receiver.solution()))
            return fail("export to " + options.export_dir, *failed);
        std::printf("exported to %s\n", options.export_dir.c_str());
    }
    // Both are required: a valid partition followed by a solver error gives 1, and so does a
    // success that saved nothing.
    return solved && accepted ? 0 : 1;
}

} // namespace

int run_solve_job(const SolveJobOptions& options) {
    // Passed by reference, so the catch block sees the last name assigned before the panic; this
    // first value stands until the context is made.
    const char* stage = "starting";
    try {
        return run_stages(options, stage);
    } catch (const rt::Panic& failure) {
        // Its report reached standard error when it was raised; everything the job held has
        // been released on the way here.
        return fail(stage, "unrecoverable failure: " + failure.message());
    }
}

} // namespace qev::host
