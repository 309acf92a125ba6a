#pragma once
// What the host's command does: opens the plug-in, sets the budget when asked to, and calls
// help between two listings of the nine counters.
#include <cstdint>
#include <optional>
#include <string>

namespace qev::host {

struct HelpReportOptions {
    std::string plugin_path;
    std::optional<std::int64_t> fuel_budget; // nothing: the plug-in's own initial budget
};

// Writes the report to standard output; returns the process's exit status.
int run_help_report(const HelpReportOptions& options);

} // namespace qev::host
