#pragma once
// Runs a piece of a test in a child process and collects how it ended and what it wrote, for
// behaviour that ends the process (gtest's death tests see neither standard output nor exit
// handlers, and re-executing the binary does not work under the cross tree's emulator).
#include <functional>
#include <string>

namespace devbind::testing {

struct ChildOutcome {
    bool exited = false; // false: ended by a signal
    int status = -1;     // the exit status, when it exited
    std::string out;     // standard output
    std::string err;     // standard error
    std::string report;  // what the child handed to report_at_exit
};

// The child's exit status when `body` let an exception escape.
inline constexpr int kEscapedException = 70;

// Forks; the child runs `body` with standard output and error captured, then exits with 0.
ChildOutcome run_in_child(const std::function<void()>& body);

// In the child: `describe` runs when the process exits (exit handlers run on every exit()),
// and its text becomes ChildOutcome::report. Lets a child that is ended from inside the code
// under test still say what it saw.
void report_at_exit(std::function<std::string()> describe);

} // namespace devbind::testing
