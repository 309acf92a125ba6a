/*
 * Starts a program with three pipes on its outputs, gathers what it writes and reaps it, all under
 * one deadline. The reads are multiplexed with poll, so a child that fills one pipe while another
 * is idle cannot block the parent. Once all pipes have ended, or the deadline has passed, the
 * child is waited for, and only an end within the limit sets the exit status or the signal. No
 * state is shared between calls, so several threads can each run a child.
 */
#include "bench/sweep/child_run.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace qev::sweep {

namespace {

using Clock = std::chrono::steady_clock;

// The parent's environment, with `library_path` first on LD_LIBRARY_PATH.
std::vector<std::string> child_environment(const std::string& library_path) {
    // The parent's own search path is joined to the new entry instead of being copied, so the
    // child gets a single LD_LIBRARY_PATH. With library_path /a and a parent value of /b:/c the
    // entry reads /a:/b:/c.
    std::vector<std::string> variables;
    std::string search = "LD_LIBRARY_PATH=" + library_path;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.starts_with("LD_LIBRARY_PATH="))
            search += ":" + text.substr(std::strlen("LD_LIBRARY_PATH="));
        else
            variables.push_back(text);
    }
    variables.push_back(search);
    return variables;
}

// Builds the null-terminated array that posix_spawn expects for arguments and environment. The
// pointers refer into texts, which must stay alive and unchanged while they are in use.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

// Close-on-exec is set in the same step that creates the pipe. Otherwise a child started by
// another thread at that moment could inherit the write end and hold back the end of file long
// after this child is gone.
Pipe make_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        std::abort();
    return {ends[0], ends[1]};
}

} // namespace

ChildResult run_child(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& library_path, int findings_descriptor,
                      std::chrono::milliseconds limit) {
    std::array<Pipe, 3> pipes = {make_pipe(), make_pipe(), make_pipe()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0].write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[1].write_end, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[2].write_end, findings_descriptor);
    std::vector<std::string> argv_texts = {program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = child_environment(library_path);
    pid_t child = 0;
    // posix_spawn returns the error number itself, which is why strerror gets spawned and not
    // errno.
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, pointers_to(argv_texts).data(),
                    pointers_to(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends: as long as one is open, the reads never report the
    // end of the stream.
    for (Pipe& pipe : pipes)
        close(pipe.write_end);
    ChildResult result;
    if (spawned != 0) {
        for (Pipe& pipe : pipes)
            close(pipe.read_end);
        result.errors = std::string("cannot start ") + program + ": " + std::strerror(spawned);
        return result;
    }

    std::array<std::string*, 3> texts = {&result.output, &result.errors, &result.findings};
    std::array<pollfd, 3> open_ends{};
    for (std::size_t i = 0; i < pipes.size(); ++i)
        open_ends[i] = {pipes[i].read_end, POLLIN, 0};
    const Clock::time_point deadline = Clock::now() + limit;
    std::size_t still_open = pipes.size();
    while (still_open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is cut to whole milliseconds, so less than one millisecond left
        // already counts as the limit.
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        if (poll(open_ends.data(), open_ends.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR)
            std::abort();
        for (std::size_t i = 0; i < open_ends.size(); ++i) {
            if (open_ends[i].fd < 0 || open_ends[i].revents == 0)
                continue;
            char chunk[4096];
            // One chunk per stream and round. A hang-up also sets revents, but read returns 0 only
            // once the pipe is drained, so output written just before the exit is kept.
            const ssize_t got = read(open_ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                close(open_ends[i].fd);
                // poll ignores negative descriptors, so the slot can stay and the indices keep
                // matching texts.
                open_ends[i].fd = -1;
                --still_open;
            }
        }
    }
    for (pollfd& end : open_ends)
        if (end.fd >= 0)
            close(end.fd);
    // A child may close its outputs and still run on: the limit holds for the wait as well.
    int status = 0;
    // After a kill the wait may block, since SIGKILL cannot be caught. Before that, WNOHANG
    // returns 0 while the child runs, and the loop looks again every 2 ms until the deadline,
    // where it kills the child and turns to the blocking wait.
    for (pid_t ended; (ended = waitpid(child, &status, result.timed_out ? 0 : WNOHANG)) != child;) {
        if (ended < 0 && errno != EINTR)
            std::abort();
        if (ended < 0)
            continue;
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
        } else {
            usleep(2000);
        }
    }
    // A run stopped at the limit keeps exit status -1 and signal 0, so the kill is not mistaken
    // for a crash of the child.
    if (!result.timed_out) {
        if (WIFEXITED(status))
            result.exit_status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace qev::sweep
