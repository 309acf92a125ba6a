#pragma once
// The metering runtime as instrumented code sees it: declarations of the accumulators, the
// memory counters and the flush, created in the module on first use.
#include "llvm/IR/Module.h"

namespace qev::metering {

struct RuntimeSymbols {
    llvm::GlobalVariable* fuel_used;         // thread-local, initial-exec
    llvm::GlobalVariable* runtime_signature; // thread-local, initial-exec
    llvm::Constant* curr_memory_usage;
    llvm::Constant* max_memory_usage;
    llvm::Constant* total_memory_usage;
    llvm::FunctionCallee commit_tls;

    static RuntimeSymbols declare(llvm::Module& module);
};

// The runtime's own routines: never instrumented, whatever translation unit they sit in.
bool is_runtime_routine(llvm::StringRef name);

} // namespace qev::metering
