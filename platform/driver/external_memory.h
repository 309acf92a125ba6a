#pragma once
// Memory imported from an opaque file descriptor. The driver owns the descriptor from the
// successful import on and closes it when the external memory is destroyed. Each mapped buffer
// is a mapping of its own of the file, so buffers stay valid until freed, whatever happens to
// the external memory.
#include <cstdint>
#include <unistd.h>

namespace standin {

struct Context;

struct ExternalMemory {
    std::uintptr_t handle = 0;
    Context* context = nullptr;
    int fd = -1;
    std::uint64_t size = 0;

    ExternalMemory() = default;
    ExternalMemory(const ExternalMemory&) = delete;
    ExternalMemory& operator=(const ExternalMemory&) = delete;
    ~ExternalMemory() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace standin
