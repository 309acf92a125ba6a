/*
 * Opens the plug-in, optionally overwrites its budget counter, and prints the counters on both
 * sides of one help call, so the budget must be set before the first listing.
 */
#include "platform/host/help_report.h"

#include "platform/host/plugin.h"

#include <cstdio>

namespace qev::host {

namespace {

void print_counters(const Plugin& plugin, const char* heading) {
    std::printf("%s\n", heading);
    // The name is a string_view, so its length is passed along instead of relying on a terminator.
    for (const CounterValue& counter : plugin.counters())
        std::printf("  %-30.*s %s\n", static_cast<int>(counter.name.size()), counter.name.data(),
                    counter.text().c_str());
    // Flushed so that the first listing is already out when help runs.
    std::fflush(stdout);
}

} // namespace

int run_help_report(const HelpReportOptions& options) {
    std::string error;
    const auto plugin = Plugin::open(options.plugin_path, error);
    if (!plugin) {
        std::fprintf(stderr, "qev-host: cannot open the plug-in: %s\n", error.c_str());
        return 1;
    }
    if (options.fuel_budget)
        plugin->counter("__fuel_remaining") = static_cast<std::uint64_t>(*options.fuel_budget);
    std::printf("plug-in: %s\n", options.plugin_path.c_str());
    print_counters(*plugin, "counters before help:");
    plugin->help()();
    print_counters(*plugin, "counters after help:");
    return 0;
}

} // namespace qev::host
