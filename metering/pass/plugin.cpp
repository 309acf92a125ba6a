// The plugin's entry: clang runs the pass at the start of every pipeline (-O0 included) when
// given -fpass-plugin; opt runs it by name, -passes=qev-metering.
#include "metering_pass.h"

#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"

using namespace llvm;

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
    return {LLVM_PLUGIN_API_VERSION, "QevMetering", "1", [](PassBuilder& builder) {
                builder.registerPipelineStartEPCallback(
                    [](ModulePassManager& passes, OptimizationLevel) {
                        passes.addPass(qev::metering::MeteringPass());
                    });
                builder.registerPipelineParsingCallback([](StringRef name,
                                                           ModulePassManager& passes,
                                                           ArrayRef<PassBuilder::PipelineElement>) {
                    if (name != "qev-metering")
                        return false;
                    passes.addPass(qev::metering::MeteringPass());
                    return true;
                });
            }};
}
