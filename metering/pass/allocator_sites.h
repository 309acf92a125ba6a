#pragma once
// Host-memory accounting at the calls of the shared allocator: the counters move before the
// allocator is called, with relaxed atomics and no lock.
#include "runtime_symbols.h"

#include "llvm/IR/InstrTypes.h"

#include <optional>

namespace qev::metering {

enum class SiteKind { allocation, resize, release, unsized_release };

struct AllocatorSite {
    SiteKind kind;
    unsigned size_argument;     // allocation and release: the byte count; resize: the old size
    unsigned new_size_argument; // resize only
};

// The shared allocator's entry point that `call` reaches directly, if any.
std::optional<AllocatorSite> allocator_site(const llvm::CallBase& call);

// Inserts the counter updates of `site` before `call`. An unsized release cannot be counted:
// it is reported as an error of the compilation instead.
void account_allocator_site(llvm::CallBase& call, const AllocatorSite& site,
                            const RuntimeSymbols& runtime);

} // namespace qev::metering
