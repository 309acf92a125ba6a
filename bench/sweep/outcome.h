#pragma once
// What one run of the sweep came to. The first six are what the system specifies for a
// failed driver call; the rest are defects.
#include "bench/sweep/child_run.h"
#include "bench/sweep/sweep_child.h"

#include <array>
#include <string>
#include <string_view>

namespace qev::sweep {

enum class Outcome {
    clean_failure, // exit 1, the failure reported with the injected error
    // Exit 0 with the fault-free run's results: the error went to the sticky slot after the
    // last operation that would report it (or a step that may fail was skipped).
    sticky_success,
    unrecoverable, // exit 1 after an unrecoverable failure, reported with its exact text
    exit_82,
    exit_87,     // with the signature line
    not_reached, // the armed fault hit no call
    signal,
    hang,
    sanitizer, // a sanitizer's report on standard error
    wrong_result,
    // The trace shows an object made and never released, or released twice; or the plug-in's
    // count of host memory held does not come back to 0.
    leak,
};

inline constexpr std::size_t kOutcomeCount = 11;
inline constexpr std::size_t kFirstDefect = static_cast<std::size_t>(Outcome::signal);

std::string_view outcome_name(Outcome outcome);
inline bool is_defect(Outcome outcome) {
    return static_cast<std::size_t>(outcome) >= kFirstDefect;
}

// The report lines that a run which succeeds must give exactly as the fault-free run did.
std::string result_lines(const std::string& output);

struct Verdict {
    Outcome outcome;
    std::string why; // for a defect: what gave it away
};

Verdict classify(const ChildResult& run, const std::string& reference_results);

} // namespace qev::sweep
