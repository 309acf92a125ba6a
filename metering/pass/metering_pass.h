#pragma once
// Instruments a metered translation unit: per-block fuel and signature, one flush at every
// normal exit, and host-memory accounting at the shared allocator's call sites.
#include "llvm/IR/PassManager.h"

namespace qev::metering {

struct MeteringPass : llvm::PassInfoMixin<MeteringPass> {
    llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager&);
    static bool isRequired() { return true; } // metering holds at -O0 and under optnone too
};

} // namespace qev::metering
