#pragma once
// Bytes from a GPU library turned into text that is valid UTF-8.
#include <string>
#include <string_view>

namespace devbind {

// The sequence that starts `bytes` at `at`: a whole, well-formed character of `length` bytes,
// or the broken start of one (a byte that starts none included) that `length` bytes make up.
struct Utf8Sequence {
    std::size_t length;
    bool whole;
};
Utf8Sequence scan_utf8(std::string_view bytes, std::size_t at);

// The code point of a whole sequence that scan_utf8 found.
char32_t decode_utf8(std::string_view sequence);

// `bytes` with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// start of a sequence that cannot be completed, so "\xE2\x82" gives one and "\xFF\xFF" two.
std::string utf8_lossy(std::string_view bytes);

} // namespace devbind
