#include "rt/panic.h"

#include <cstdio>

namespace rt {

void panic(std::string_view message, Location where) {
    // One write, so that reports of failures on several threads do not interleave.
    std::string report = "thread '<unnamed>' panicked at ";
    report += where.file;
    report += ':';
    report += std::to_string(where.line);
    report += ':';
    report += std::to_string(where.column);
    report += ":\n";
    report += message;
    report += '\n';
    // Nothing is left to report a failed write of the report to.
    (void)std::fwrite(report.data(), 1, report.size(), stderr);
    throw Panic(std::string(message));
}

} // namespace rt
