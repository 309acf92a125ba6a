/*
 * Forks, points the child's standard output at a pipe, and gathers that text and the exit status
 * in the parent.
 */
#include "metering/tests/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace qev::metering::testing {

ChildOutcome run_in_child(const std::function<void()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        std::abort();
    // Text still buffered here would be copied into the child and reach its output.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[1]);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    // Left open, this end would keep the read loop from ever seeing end of file.
    close(pipe_ends[1]);
    ChildOutcome outcome{-1, {}};
    char chunk[256];
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        outcome.output.append(chunk, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    // Reaped after draining, since a child blocked on a full pipe cannot exit.
    waitpid(child, &status, 0);
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

} // namespace qev::metering::testing
