#pragma once
// How a proposed move's part field says that the executor applies it together with the next
// move: as a pair, checked against the sizes only once both are made. A swap between two full
// parts is such a pair; either move alone would overfill a part.
#include <cstdint>

namespace qev::module::refine {

inline constexpr std::int32_t paired_with_next = std::int32_t{1} << 30;

inline bool is_paired(std::int32_t coded_part) {
    return coded_part >= 0 && (coded_part & paired_with_next) != 0;
}

inline std::int32_t part_of(std::int32_t coded_part) {
    return coded_part >= 0 ? coded_part & ~paired_with_next : coded_part;
}

} // namespace qev::module::refine
