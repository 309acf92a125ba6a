/*
 * Judges a finished child from its exit state, its two output texts and its findings, and gives
 * one verdict with a reason. classify tests the bluntest endings first and goes on to finer ones,
 * so each test may rely on the earlier ones having passed. What remains at the end is a run with
 * status 1 that a fault did hit, and classify_failure decides whether its output reports that
 * fault properly. The results of a run are compared as text, reduced by result_lines to the lines
 * that matter.
 */
#include "bench/sweep/outcome.h"

#include <regex>
#include <sstream>

namespace qev::sweep {

namespace {

// Indexed by the value of Outcome, so the order must follow the enumeration. The texts are also
// the headings of the summary table and set its column widths.
constexpr std::array<std::string_view, kOutcomeCount> names = {
    "clean failure", "sticky success", "unrecoverable", "exit 82",      "exit 87", "not reached",
    "signal",        "hang",           "sanitizer",     "wrong result", "leak"};

// The text of the injected failure as the binding writes a DriverError.
constexpr std::string_view kInjectedError = "DriverError(CUDA_ERROR_UNKNOWN, \"unknown error\")";
// The plug-in reports a panic under this fixed text, without the panic's own message.
constexpr std::string_view kPanicMessage = "Panic occurred calling solve_challenge";

bool has_line_starting(const std::string& text, std::string_view start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start))
            return true;
    return false;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Looks for the fixed words of the address, leak, undefined-behaviour and thread sanitizers;
// "runtime error: " is the one for undefined behaviour.
bool has_sanitizer_report(const std::string& errors) {
    return contains(errors, "ERROR: AddressSanitizer") ||
           contains(errors, "ERROR: LeakSanitizer") || contains(errors, "runtime error: ") ||
           contains(errors, "WARNING: ThreadSanitizer");
}

// The message of the first unrecoverable-failure report on standard error, or "".
std::string first_panic_message(const std::string& errors) {
    // A report takes two lines: a header ending in a colon, then the message, which is the
    // captured part. From "thread 'main' panicked at a.rs:3:5:" followed by "boom" it takes
    // "boom". The expression is built once and then only read, by several worker threads.
    static const std::regex report("thread '[^']*' panicked at [^\n]*:\n([^\n]*)\n");
    std::smatch found;
    return std::regex_search(errors, found, report) ? found[1].str() : "";
}

// Gives the rest of the first line that starts with the key and a space, so "injected 3" yields
// "3" and a longer key with the same beginning does not match. Callers read an empty result as a
// missing line.
std::string finding(const std::string& findings, std::string_view key) {
    std::istringstream lines(findings);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(std::string(key) + " "))
            return line.substr(key.size() + 1);
    return "";
}

// The first unbalanced kind, as "KIND made M, released R", or "".
std::string unbalanced(const std::string& findings) {
    std::istringstream lines(findings);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string key, kind;
        unsigned long long made = 0, released = 0;
        // Lines of other kinds fail to parse or have another key and are passed over. The line
        // "balance memory 5 4" gives "memory made 5, released 4".
        if (fields >> key >> kind >> made >> released && key == "balance" && made != released)
            return kind + " made " + std::to_string(made) + ", released " +
                   std::to_string(released);
    }
    return "";
}

// Expects a run that a fault hit and that ended with status 1. A panic is settled first, because
// its output carries the panic's text instead of the injected error.
Verdict classify_failure(const ChildResult& run) {
    const std::string panic = first_panic_message(run.errors);
    if (!panic.empty()) {
        // Raised in the host's steps, or inside the plug-in, whose frame turns it into its own
        // chain; either way the report's text must be the one that reached the host.
        if (contains(run.output, "failed: unrecoverable failure: " + panic + "\n") ||
            contains(run.output, "solver: failed: " + std::string(kPanicMessage) + "\n"))
            return {Outcome::unrecoverable, ""};
        return {Outcome::wrong_result, "an unrecoverable failure reported otherwise: " + panic};
    }
    // Tested before the search below, which would accept an earlier line naming the error although
    // the final one blames the partition.
    if (has_line_starting(run.output, "achieved connectivity: none (invalid: "))
        return {Outcome::wrong_result, "a driver failure reported as an invalid partition"};
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // The failure and the injected error must stand on the same line; an error text elsewhere
        // in the output does not count as a report.
        const bool reports_failure = contains(line, " failed: ") ||
                                     line.starts_with("achieved connectivity: none (evaluation");
        if (reports_failure && contains(line, kInjectedError))
            return {Outcome::clean_failure, ""};
    }
    return {Outcome::wrong_result, "a failure that does not name the injected error"};
}

} // namespace

std::string_view outcome_name(Outcome outcome) {
    return names[static_cast<std::size_t>(outcome)];
}

// Drops lines that may differ between good runs, such as the host memory count. No start is the
// beginning of another, so a line is kept at most once, and each kept line ends in a newline even
// if the output's last one did not.
std::string result_lines(const std::string& output) {
    std::string kept;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        for (const char* start : {"seed: ", "instance: ", "baseline connectivity: ", "solver: ",
                                  "solutions saved: ", "achieved connectivity: "}) {
            if (line.starts_with(start))
                kept += line + "\n";
        }
    }
    return kept;
}

Verdict classify(const ChildResult& run, const std::string& reference_results) {
    // Comes first because a run killed at the limit has neither a signal nor an exit status
    // recorded, and its status of -1 would be taken for a wrong result.
    if (run.timed_out)
        return {Outcome::hang, "no end within the time limit"};
    if (run.signal != 0)
        return {Outcome::signal, "signal " + std::to_string(run.signal)};
    if (has_sanitizer_report(run.errors))
        return {Outcome::sanitizer, run.errors.substr(0, run.errors.find('\n', 200))};
    if (run.exit_status == 87) {
        // The signature has to be the last line of the output. Statuses 87 and 82 are both settled
        // before the findings are looked at, so such runs are not checked for leaks.
        if (std::regex_search(run.output, std::regex("\nRuntime signature: [0-9]+\n$")))
            return {Outcome::exit_87, ""};
        return {Outcome::wrong_result, "status 87 without the signature line"};
    }
    if (run.exit_status == 82)
        return {Outcome::exit_82, ""};
    if (run.exit_status != 0 && run.exit_status != 1)
        return {Outcome::wrong_result, "status " + std::to_string(run.exit_status)};
    if (finding(run.findings, "injected").empty())
        return {Outcome::wrong_result, "no findings from the child"};
    // Leaks are looked for before the outcome is judged, so a run that reports its failure
    // correctly but keeps a resource still counts as a leak.
    if (const std::string leak = unbalanced(run.findings); !leak.empty())
        return {Outcome::leak, leak};
    // The job hands the plug-in no text to release, so every byte a call counts it gives back.
    static const std::regex plugin_memory("\nhost memory: current (-?[0-9]+),");
    // The count may be negative, when more was given back than taken, and that is reported too.
    // Without such a line in the output this check is passed over.
    if (std::smatch count; std::regex_search(run.output, count, plugin_memory) && count[1] != "0")
        return {Outcome::leak,
                "the plug-in's count of host memory held ends at " + count[1].str() + " bytes"};
    const bool hit = finding(run.findings, "injected") != "0";
    // The planned call never came up, so nothing may have changed: both the status and the result
    // lines must be those of the fault-free run.
    if (!hit) {
        if (run.exit_status == 0 && result_lines(run.output) == reference_results)
            return {Outcome::not_reached, ""};
        return {Outcome::wrong_result, "a run that no fault hit differs from the fault-free run"};
    }
    // The fault was hit and the job still succeeded, which is accepted only with exactly the
    // reference results.
    if (run.exit_status == 0) {
        if (result_lines(run.output) == reference_results)
            return {Outcome::sticky_success, ""};
        return {Outcome::wrong_result, "success with results other than the fault-free run's"};
    }
    return classify_failure(run);
}

} // namespace qev::sweep
