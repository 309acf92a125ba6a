#include "rt/panic.h"

#include <cstdio>

namespace rt {

void panic(std::string_view message, Location where) {
    std::fprintf(stderr, "thread '<unnamed>' panicked at %.*s:%u:%u:\n%.*s\n",
                 static_cast<int>(where.file.size()), where.file.data(), where.line, where.column,
                 static_cast<int>(message.size()), message.data());
    throw Panic(std::string(message));
}

} // namespace rt
