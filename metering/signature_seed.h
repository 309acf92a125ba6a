#pragma once
#include <cstdint>

namespace qev::metering {

// The signature's starting value: fixed for every build, non-zero.
inline constexpr std::uint64_t initial_signature = 0x9e3779b97f4a7c15;

} // namespace qev::metering
