/*
 * Finds or creates, by name, the module's declarations of the metering counters and the flush
 * routine, and bundles them for the code that inserts instrumentation. Each lookup reuses a symbol
 * the module already has, so declaring twice adds no duplicates. A separate exact-name test picks
 * out the runtime's own routines.
 */
#include "runtime_symbols.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"

using namespace llvm;

namespace qev::metering {

namespace {

// The accumulators are the runtime's hidden thread-locals. Initial-exec makes every access a
// thread-pointer-relative load and store, never a call to the TLS resolver.
GlobalVariable* thread_local_counter(Module& module, StringRef name) {
    Type* word = Type::getInt64Ty(module.getContext());
    GlobalVariable* variable = module.getNamedGlobal(name);
    if (!variable) {
        variable = new GlobalVariable(module, word, false, GlobalValue::ExternalLinkage, nullptr,
                                      name, nullptr, GlobalValue::InitialExecTLSModel);
        variable->setVisibility(GlobalValue::HiddenVisibility);
    }
    // Repeated for a variable the module already had, since its declaration may carry another TLS
    // model.
    variable->setThreadLocalMode(GlobalValue::InitialExecTLSModel);
    return variable;
}

Constant* exported_counter(Module& module, StringRef name) {
    return module.getOrInsertGlobal(name, Type::getInt64Ty(module.getContext()));
}

} // namespace

RuntimeSymbols RuntimeSymbols::declare(Module& module) {
    LLVMContext& context = module.getContext();
    FunctionCallee commit = module.getOrInsertFunction(
        "__commit_tls", FunctionType::get(Type::getVoidTy(context), false));
    if (auto* function = dyn_cast<Function>(commit.getCallee())) {
        function->setDoesNotThrow();
        // A definition keeps the visibility it was given; a bare declaration becomes hidden, so
        // the flush must be defined in the same linked object.
        if (function->isDeclaration())
            function->setVisibility(GlobalValue::HiddenVisibility);
    }
    return {thread_local_counter(module, "__thread_local_fuel_used"),
            thread_local_counter(module, "__thread_local_runtime_signature"),
            exported_counter(module, "__curr_memory_usage"),
            exported_counter(module, "__max_memory_usage"),
            exported_counter(module, "__total_memory_usage"),
            commit};
}

bool is_runtime_routine(StringRef name) {
    return name == "__commit_tls" || name == "__check_fuel";
}

} // namespace qev::metering
