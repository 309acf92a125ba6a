#include "devbind/tests/buffers_child_process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace devbind::testing {
namespace {

int report_fd = -1;
std::function<std::string()>* pending_report = nullptr;

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void write_report() {
    if (pending_report != nullptr && report_fd >= 0) {
        write_all(report_fd, (*pending_report)());
    }
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace

void report_at_exit(std::function<std::string()> describe) {
    pending_report = new std::function<std::string()>(std::move(describe));
    std::atexit(write_report);
}

ChildOutcome run_in_child(const std::function<void()>& body) {
    // Files rather than pipes: the parent reads after the child is gone, so a chatty child
    // can never block on a full pipe.
    std::FILE* files[3] = {std::tmpfile(), std::tmpfile(), std::tmpfile()};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::fileno(files[0]), STDOUT_FILENO);
        ::dup2(::fileno(files[1]), STDERR_FILENO);
        report_fd = ::fileno(files[2]);
        try {
            body();
        } catch (...) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(kEscapedException);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        write_report();
        ::_exit(0);
    }
    ChildOutcome outcome;
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    outcome.exited = WIFEXITED(wait_status);
    outcome.status = outcome.exited ? WEXITSTATUS(wait_status) : -1;
    std::string* texts[3] = {&outcome.out, &outcome.err, &outcome.report};
    for (int i = 0; i < 3; ++i) {
        std::rewind(files[i]);
        *texts[i] = read_all(::fileno(files[i]));
        std::fclose(files[i]);
    }
    return outcome;
}

} // namespace devbind::testing
