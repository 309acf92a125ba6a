#pragma once
// What the benchmark's allocator holds: every block of the shared allocator and of the global
// operator new, counted at the size the C allocator actually gave it.
#include <cstddef>

namespace qev_bench {

std::size_t bytes_held() noexcept;
// The most held at once since the last restart.
std::size_t peak_bytes_held() noexcept;
// The peak starts again from what is held now.
void restart_peak() noexcept;

} // namespace qev_bench
