#pragma once
// Bytes from a GPU library turned into text that is valid UTF-8.
#include <string>
#include <string_view>

namespace devbind {

// `bytes` with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// start of a sequence that cannot be completed, so "\xE2\x82" gives one and "\xFF\xFF" two.
std::string utf8_lossy(std::string_view bytes);

} // namespace devbind
