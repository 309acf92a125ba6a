#include "devbind/src/printable.h"

#include <algorithm>
#include <iterator>

namespace devbind {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kNonprintable[] = {
#include "devbind/src/nonprintable_ranges.inc"
};

} // namespace

bool is_printable(char32_t code_point) noexcept {
    if (code_point > 0x10FFFF)
        return false;
    // The first range that starts after the code point; the one before it may hold it.
    const Range* after =
        std::upper_bound(std::begin(kNonprintable), std::end(kNonprintable), code_point,
                         [](char32_t value, const Range& range) { return value < range.first; });
    return after == std::begin(kNonprintable) || code_point > std::prev(after)->last;
}

} // namespace devbind
