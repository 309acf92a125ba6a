/*
 * Flushes standard output and turns a lost report into a failing exit status.
 */
#include "platform/host/output_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qev::host {

int status_after_flushing_output(int status) {
    // An earlier write may have failed although this flush succeeds; errno then stays 0 and no
    // stale reason is printed.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    const int reason = errno;
    std::fprintf(stderr, "qev-host: cannot write the report to standard output%s%s\n",
                 reason ? ": " : "", reason ? std::strerror(reason) : "");
    return status == 0 ? 1 : status;
}

} // namespace qev::host
