// qev-host [solve] [--plugin PATH] [--module PATH] [--hyperedges N] [--seed HEX] [--fuel N]
//          [--export DIR]
//   generates an instance, has the plug-in solve it and evaluates the Solution (the default);
//   with --export, also writes the instance and both partitions into DIR;
// qev-host help [--plugin PATH] [--fuel N]
//   calls the plug-in's help and shows the counters around it.
#include "platform/host/help_report.h"
#include "platform/host/number_text.h"
#include "platform/host/output_status.h"
#include "platform/host/seed_text.h"
#include "platform/host/solve_job.h"

#include <cstdio>
#include <string_view>

namespace {

// Big enough to give the solver real work, small enough to take seconds on the stand-ins.
constexpr std::uint32_t default_hyperedges = 10000;
constexpr std::string_view default_seed = "0123456789abcdef";
// The plug-in's initial budget is far below what solving takes.
constexpr std::int64_t default_solve_budget = 1'000'000'000'000;

int usage() {
    std::fprintf(stderr, "usage: qev-host [solve] [--plugin PATH] [--module PATH] [--hyperedges N] "
                         "[--seed HEX] [--fuel N] [--export DIR]\n"
                         "       qev-host help [--plugin PATH] [--fuel N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool help = false;
    if (argc > 1 && (std::string_view(argv[1]) == "help" || std::string_view(argv[1]) == "solve")) {
        help = std::string_view(argv[1]) == "help";
        first = 2;
    }
    qev::host::SolveJobOptions options{QEV_DEFAULT_PLUGIN, QEV_DEFAULT_MODULE, default_hyperedges,
                                       *qev::host::read_seed_text(default_seed),
                                       default_solve_budget};
    std::optional<std::int64_t> fuel_budget;
    for (int i = first; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 == argc)
            return usage();
        const char* value = argv[++i];
        if (option == "--plugin") {
            options.plugin_path = value;
        } else if (option == "--fuel") {
            std::int64_t budget = 0;
            if (!qev::host::read_number(value, budget))
                return usage();
            fuel_budget = budget;
        } else if (!help && option == "--module") {
            options.module_path = value;
        } else if (!help && option == "--hyperedges") {
            if (!qev::host::read_number(value, options.num_hyperedges) ||
                options.num_hyperedges == 0)
                return usage();
        } else if (!help && option == "--export") {
            if (*value == '\0')
                return usage();
            options.export_dir = value;
        } else if (!help && option == "--seed") {
            const auto seed = qev::host::read_seed_text(value);
            if (!seed)
                return usage();
            options.seed = *seed;
        } else {
            return usage();
        }
    }
    if (help)
        return qev::host::status_after_flushing_output(
            qev::host::run_help_report({options.plugin_path, fuel_budget}));
    options.fuel_budget = fuel_budget.value_or(default_solve_budget);
    return qev::host::status_after_flushing_output(qev::host::run_solve_job(options));
}
