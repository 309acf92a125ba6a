// fault_sweep [--every N] [--jobs J] [--timeout SECONDS] [--hyperedges H]
//
// Runs the host's main job once without faults and lists its driver calls from the stand-in
// driver's trace; then, each in a child process with a time limit, fails every Nth of those
// calls (every call when N is 1) and, for each entry point the job uses, every call of it.
// Prints how each run ended, per entry point, and every defect with its call; exits 1 when
// any run ended in a defect, 2 when the fault-free run itself fails.
//
// (The same program is the child: fault_sweep --child none|nth NAME K|every NAME ...)
#include "bench/sweep/child_run.h"
#include "bench/sweep/outcome.h"
#include "bench/sweep/sweep_child.h"
#include "platform/host/seed_text.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qev::sweep {

namespace {

// Filled by main from the option pairs and then only read, also by the worker threads. every and
// jobs must not be 0, which main checks.
struct Settings {
    std::uint64_t every = 1;
    unsigned jobs = 4;
    std::uint64_t timeout_seconds = 120;
    std::uint32_t hyperedges = 300;
};

// One planned child run. planned_runs sets the fault and the index; run_all replaces the
// placeholder verdict before anything is printed.
struct Run {
    Fault fault;
    std::int64_t call_index = -1; // in the fault-free run's list; -1 for every-call runs
    Verdict verdict{Outcome::wrong_result, ""};
};

// Accepts a text only when the number takes up all of it: "12x" gives false although number is
// already 12, so callers must drop the value on failure. An empty text, a value out of range and,
// for the unsigned types used here, a minus sign are refused as well.
template <class Number>
bool read_number(std::string_view text, Number& number) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && !text.empty();
}

// Seed and budget are fixed, so two runs with the same hyperedge count do the same job, and any
// difference in their results can be put down to the fault.
host::SolveJobOptions job_options(std::uint32_t hyperedges) {
    return {QEV_DEFAULT_PLUGIN, QEV_DEFAULT_MODULE, hyperedges,
            *host::read_seed_text("0123456789abcdef"), std::int64_t{1} << 50};
}

// Writes the command line that child() parses, so the two must change together: the mode comes
// first, then its operands, then the options. The third call of cuInit, for example, becomes
// --child nth cuInit 3 --hyperedges 300.
std::vector<std::string> child_arguments(const Fault& fault, std::uint32_t hyperedges,
                                         bool list_calls) {
    std::vector<std::string> arguments = {"--child"};
    switch (fault.when) {
    case Fault::When::none:
        arguments.push_back("none");
        break;
    case Fault::When::nth_call:
        arguments.insert(arguments.end(), {"nth", fault.entry_point, std::to_string(fault.nth)});
        break;
    case Fault::When::every_call:
        arguments.insert(arguments.end(), {"every", fault.entry_point});
        break;
    }
    arguments.insert(arguments.end(), {"--hyperedges", std::to_string(hyperedges)});
    if (list_calls)
        arguments.push_back("--list-calls");
    return arguments;
}

// /proc/self/exe names the running program itself, so the sweep works from any directory and
// however it was started. The driver's folder goes first on the search path, ahead of an installed
// driver of the same name.
ChildResult run_one(const Settings& settings, const Fault& fault, bool list_calls) {
    return run_child("/proc/self/exe", child_arguments(fault, settings.hyperedges, list_calls),
                     QEV_STANDIN_DRIVER_DIR, kFindingsDescriptor,
                     std::chrono::seconds(settings.timeout_seconds));
}

// Keeps the order of the lines, because a call's position in this list becomes its call_index. The
// line "call cuInit" yields "cuInit".
std::vector<std::string> listed_calls(const std::string& findings) {
    std::vector<std::string> calls;
    std::istringstream lines(findings);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("call "))
            calls.push_back(line.substr(5));
    return calls;
}

// Every `every`th call failed alone (the nth of its entry point), then every entry point
// failed on all its calls.
std::vector<Run> planned_runs(const std::vector<std::string>& calls, std::uint64_t every) {
    std::vector<Run> runs;
    std::map<std::string, std::uint64_t> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Counted for skipped calls too, since the child counts all calls of the entry point to
        // find the nth.
        const std::uint64_t nth = ++seen[calls[i]];
        if (i % every == 0)
            runs.push_back({{Fault::When::nth_call, calls[i], nth}, static_cast<std::int64_t>(i)});
    }
    for (const auto& [entry_point, count] : seen)
        runs.push_back({{Fault::When::every_call, entry_point, 0}, -1});
    return runs;
}

// Workers draw indices from one atomic counter, so each run is taken by exactly one thread, which
// alone writes its verdict. That needs no lock as long as the vector is not resized meanwhile.
// Every run costs a child process, so jobs is also the number of children alive at once.
void run_all(const Settings& settings, std::vector<Run>& runs, const std::string& reference) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex progress;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < settings.jobs; ++w) {
        workers.emplace_back([&] {
            // Each worker stops at its first index past the end, so next may finish above
            // runs.size() by the number of workers.
            for (std::size_t i; (i = next++) < runs.size();) {
                runs[i].verdict = classify(run_one(settings, runs[i].fault, false), reference);
                // Each worker gets a different value here, so every multiple of 250 is reported
                // once.
                const std::size_t finished = ++done;
                if (finished % 250 == 0) {
                    std::lock_guard lock(progress);
                    std::fprintf(stderr, "fault_sweep: %zu of %zu runs\n", finished, runs.size());
                }
            }
        });
    }
    // The workers hold references to this function's locals, so all must be joined before it
    // returns.
    for (std::thread& worker : workers)
        worker.join();
}

void print_summary(const std::vector<Run>& runs, std::size_t call_count, std::size_t every) {
    // Single-call and every-call runs of an entry point share its row. A new row starts with all
    // counts at zero, and since each entry point has an every-call run, rows.size() counts them
    // all even when N skips calls.
    std::map<std::string, std::array<std::uint64_t, kOutcomeCount>> rows;
    std::array<std::uint64_t, kOutcomeCount> total{};
    for (const Run& run : runs) {
        const auto column = static_cast<std::size_t>(run.verdict.outcome);
        ++rows[run.fault.entry_point][column];
        ++total[column];
    }
    const std::string which =
        every == 1 ? "each call" : "every " + std::to_string(every) + "th call";
    std::printf("fault sweep: %zu driver calls of %zu entry points; %s failed alone, and all "
                "calls of each entry point at once; %zu runs\n\n",
                call_count, rows.size(), which.c_str(), runs.size());
    std::printf("| %-34s | %5s |", "entry point", "runs");
    for (std::size_t c = 0; c < kOutcomeCount; ++c)
        std::printf(" %s |", std::string(outcome_name(static_cast<Outcome>(c))).c_str());
    // Prints a Markdown table whose rules match the padded cells: 36 dashes for a 34-character
    // column with its two spaces, and for an outcome its name's length plus one dash and the
    // colon, which aligns the numbers to the right.
    std::printf("\n|%s|------:|", std::string(36, '-').c_str());
    for (std::size_t c = 0; c < kOutcomeCount; ++c)
        std::printf("%s:|",
                    std::string(outcome_name(static_cast<Outcome>(c)).size() + 1, '-').c_str());
    std::printf("\n");
    const auto print_row = [](const std::string& name,
                              const std::array<std::uint64_t, kOutcomeCount>& counts) {
        std::uint64_t sum = 0;
        for (const std::uint64_t count : counts)
            sum += count;
        std::printf("| %-34s | %5llu |", name.c_str(), static_cast<unsigned long long>(sum));
        // Each count is padded to the length of its column's heading.
        for (std::size_t c = 0; c < kOutcomeCount; ++c)
            std::printf(" %*llu |", static_cast<int>(outcome_name(static_cast<Outcome>(c)).size()),
                        static_cast<unsigned long long>(counts[c]));
        std::printf("\n");
    };
    for (const auto& [entry_point, counts] : rows)
        print_row(entry_point, counts);
    print_row("all", total);
}

// Prints every defect; gives how many there were.
std::size_t print_defects(const std::vector<Run>& runs) {
    std::size_t defects = 0;
    for (const Run& run : runs) {
        if (!is_defect(run.verdict.outcome))
            continue;
        // The heading is printed with the first defect only, so a sweep without defects shows
        // none.
        if (defects++ == 0)
            std::printf("\ndefects:\n");
        // A negative index marks an every-call run, which has no single call to name.
        if (run.call_index >= 0)
            std::printf("  call %lld (%s, call %llu of it): %s: %s\n",
                        static_cast<long long>(run.call_index), run.fault.entry_point.c_str(),
                        static_cast<unsigned long long>(run.fault.nth),
                        std::string(outcome_name(run.verdict.outcome)).c_str(),
                        run.verdict.why.c_str());
        else
            std::printf("  every call of %s: %s: %s\n", run.fault.entry_point.c_str(),
                        std::string(outcome_name(run.verdict.outcome)).c_str(),
                        run.verdict.why.c_str());
    }
    return defects;
}

// Returns the exit status, so callers can end with return usage().
int usage() {
    std::fprintf(stderr, "usage: fault_sweep [--every N] [--jobs J] [--timeout SECONDS] "
                         "[--hyperedges H]\n");
    return 2;
}

// The order is fixed: the fault-free run supplies both the list of calls to fail and the reference
// results for judging the other runs, so nothing is planned until it has passed.
int sweep(const Settings& settings) {
    const ChildResult clean = run_one(settings, {}, true);
    // The run is compared with its own results, which always match, so this checks the rest: no
    // sanitizer report, no leak, and findings that say no fault was injected. Status 0 alone would
    // not show that.
    const Verdict clean_verdict = classify(clean, result_lines(clean.output));
    if (clean.exit_status != 0 || clean_verdict.outcome != Outcome::not_reached) {
        std::fprintf(stderr, "fault_sweep: the fault-free run failed (%s: %s):\n%s%s\n",
                     std::string(outcome_name(clean_verdict.outcome)).c_str(),
                     clean_verdict.why.c_str(), clean.output.c_str(), clean.errors.c_str());
        return 2;
    }
    const std::vector<std::string> calls = listed_calls(clean.findings);
    std::vector<Run> runs = planned_runs(calls, settings.every);
    run_all(settings, runs, result_lines(clean.output));
    print_summary(runs, calls.size(), settings.every);
    const std::size_t defects = print_defects(runs);
    std::printf("\n%zu defects\n", defects);
    return defects == 0 ? 0 : 1;
}

// Reads what child_arguments writes, starting behind the program name and --child. Bad arguments
// end with status 2, which classify in the parent turns into a wrong result.
int child(int argc, char** argv) {
    Fault fault;
    std::uint32_t hyperedges = 300;
    bool list_calls = false;
    int i = 2;
    const std::string_view when = i < argc ? argv[i++] : "";
    // A mode without all its operands falls through to the last branch and is refused there,
    // because it is not "none".
    if (when == "nth" && i + 1 < argc) {
        fault = {Fault::When::nth_call, argv[i], 0};
        if (!read_number(argv[i + 1], fault.nth))
            return usage();
        i += 2;
    } else if (when == "every" && i < argc) {
        fault = {Fault::When::every_call, argv[i++], 0};
    } else if (when != "none") {
        return usage();
    }
    for (; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--list-calls")
            list_calls = true;
        else if (option == "--hyperedges" && i + 1 < argc && read_number(argv[i + 1], hyperedges))
            ++i;
        else
            return usage();
    }
    return run_sweep_child(job_options(hyperedges), fault, list_calls);
}

} // namespace

} // namespace qev::sweep

// --child is recognised only as the first argument. In the parent, options come in pairs of name
// and value, hence the step of 2, and a name left without a value ends in usage.
int main(int argc, char** argv) {
    using namespace qev::sweep;
    if (argc > 1 && std::string_view(argv[1]) == "--child")
        return child(argc, argv);
    Settings settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (i + 1 == argc)
            return usage();
        const std::string_view value = argv[i + 1];
        const bool read = option == "--every"        ? read_number(value, settings.every)
                          : option == "--jobs"       ? read_number(value, settings.jobs)
                          : option == "--timeout"    ? read_number(value, settings.timeout_seconds)
                          : option == "--hyperedges" ? read_number(value, settings.hyperedges)
                                                     : false;
        // With every at 0 planned_runs would divide by zero, and with jobs at 0 no worker would
        // start and the placeholder verdicts would be printed.
        if (!read || settings.every == 0 || settings.jobs == 0)
            return usage();
    }
    return sweep(settings);
}
