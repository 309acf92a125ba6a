#pragma once
// One child process run to its end or to a time limit, with its standard output, standard
// error and findings descriptor each read into a text.
#include <chrono>
#include <string>
#include <vector>

namespace qev::sweep {

struct ChildResult {
    bool timed_out = false; // killed at the time limit
    int exit_status = -1;   // when it exited
    int signal = 0;         // when a signal ended it (not the time limit's kill)
    std::string output;
    std::string errors;
    std::string findings;
};

// Runs `program` with `arguments`, its environment with `library_path` put first on
// LD_LIBRARY_PATH, for at most `limit`. The findings descriptor is the child's descriptor
// `findings_descriptor`.
ChildResult run_child(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& library_path, int findings_descriptor,
                      std::chrono::milliseconds limit);

} // namespace qev::sweep
