// qev-host [--plugin PATH] [--fuel N]: calls the plug-in's help and shows the counters around it.
#include "platform/host/help_report.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

int usage() {
    std::fprintf(stderr, "usage: qev-host [--plugin PATH] [--fuel N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qev::host::HelpReportOptions options{QEV_DEFAULT_PLUGIN, std::nullopt};
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 == argc)
            return usage();
        const char* value = argv[++i];
        if (option == "--plugin") {
            options.plugin_path = value;
        } else if (option == "--fuel") {
            std::int64_t budget = 0;
            const char* end = value + std::strlen(value);
            const auto parsed = std::from_chars(value, end, budget);
            if (parsed.ec != std::errc() || parsed.ptr != end)
                return usage();
            options.fuel_budget = budget;
        } else {
            return usage();
        }
    }
    return qev::host::run_help_report(options);
}
