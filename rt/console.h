#pragma once
// Console output. A write that fails is an unrecoverable failure: output that is lost must not
// look like output that was written.
#include <string_view>

namespace rt {

// Writes `text` to standard output and pushes it out before returning.
void print(std::string_view text);

} // namespace rt
