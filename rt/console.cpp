#include "rt/console.h"

#include "rt/panic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace rt {

void print(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0)
        return;
    const int error = errno;
    // A later print tries again instead of failing on this write's error.
    std::clearerr(stdout);
    panic(std::string("failed printing to stdout: ") + std::strerror(error), Location::current());
}

} // namespace rt
