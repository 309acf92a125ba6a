#pragma once
// Runs a piece of a test in a forked child, so that a test can watch the process end and read
// exactly what it wrote to standard output.
#include <functional>
#include <string>

namespace qev::metering::testing {

struct ChildOutcome {
    int exit_status;    // the child's exit status; 128 + signal number when a signal ended it
    std::string output; // everything the child wrote to standard output
};

// The child runs `body` and then exits with status 0 unless `body` ended it first.
ChildOutcome run_in_child(const std::function<void()>& body);

} // namespace qev::metering::testing
