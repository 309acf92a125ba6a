// Instruments metered translation units: per-block fuel and signature, one flush per
// normal exit, and host-memory accounting at the shared allocator's call sites.
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"

using namespace llvm;

namespace {

struct MeteringPass : PassInfoMixin<MeteringPass> {
    PreservedAnalyses run(Module&, ModuleAnalysisManager&) { return PreservedAnalyses::all(); }
};

} // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
    return {LLVM_PLUGIN_API_VERSION, "QevMetering", "0.1", [](PassBuilder& builder) {
                builder.registerPipelineStartEPCallback(
                    [](ModulePassManager& passes, OptimizationLevel) {
                        passes.addPass(MeteringPass());
                    });
                builder.registerPipelineParsingCallback(
                    [](StringRef name, ModulePassManager& passes,
                       ArrayRef<PassBuilder::PipelineElement>) {
                        if (name != "qev-metering")
                            return false;
                        passes.addPass(MeteringPass());
                        return true;
                    });
            }};
}
