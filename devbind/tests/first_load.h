#pragma once
// Cases about a library's first load need a process in which nothing has loaded it yet: each
// table is built once per process and never released. ctest runs every case in a process of its
// own; where one process runs several cases, such a case finds its table already built and is
// skipped with this reason, rather than failing on what an earlier case did.
namespace devbind::testing {

inline constexpr const char* kFirstLoadNeedsItsOwnProcess =
    "an earlier case in this process has already loaded the library; run this case alone";

} // namespace devbind::testing
