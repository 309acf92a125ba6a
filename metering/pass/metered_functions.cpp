#include "metered_functions.h"

#include "runtime_symbols.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalAlias.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace qev::metering {

namespace {

constexpr char meter_free_annotation[] = "qev.meter.free";

SmallPtrSet<Function*, 8> annotated_meter_free(Module& module) {
    SmallPtrSet<Function*, 8> annotated;
    GlobalVariable* annotations = module.getNamedGlobal("llvm.global.annotations");
    if (!annotations || !annotations->hasInitializer())
        return annotated;
    auto* entries = dyn_cast<ConstantArray>(annotations->getInitializer());
    if (!entries)
        return annotated;
    for (Use& entry : entries->operands()) {
        auto* fields = dyn_cast<ConstantStruct>(entry.get());
        if (!fields || fields->getNumOperands() < 2)
            continue;
        auto* function = dyn_cast<Function>(fields->getOperand(0)->stripPointerCasts());
        auto* text = dyn_cast<GlobalVariable>(fields->getOperand(1)->stripPointerCasts());
        if (!function || !text || !text->hasInitializer())
            continue;
        auto* data = dyn_cast<ConstantDataSequential>(text->getInitializer());
        if (data && data->isCString() && data->getAsCString() == meter_free_annotation)
            annotated.insert(function);
    }
    return annotated;
}

bool is_structor_list(const GlobalVariable& variable) {
    return variable.getName() == "llvm.global_ctors" || variable.getName() == "llvm.global_dtors";
}

// True when `instruction`, inside a function known to run only at load or unload time, uses
// `value` only to run it then: as the callee of a call, or as the destructor that it registers
// with __cxa_atexit. Any other use (a store of the address, an argument of another call) may
// let it run later.
bool runs_it_at_load_or_unload(const Instruction& instruction, const Value& value,
                               const SmallPtrSetImpl<Function*>& structors) {
    if (!structors.count(instruction.getFunction()))
        return false;
    const auto* call = dyn_cast<CallBase>(&instruction);
    if (!call)
        return false;
    bool load_time_only = call->getCalledOperand() == &value;
    const Function* callee = call->getCalledFunction();
    const bool registration = callee && callee->getName() == "__cxa_atexit";
    for (const Use& argument : call->args()) {
        if (argument.get() != &value)
            continue;
        if (!registration || argument.getOperandNo() != 0)
            return false;
        load_time_only = true;
    }
    return load_time_only;
}

// True when every use of `value` sits in a structor list, runs it from a function already known
// to run only at load or unload time, or is `candidate`'s own prologue data (the function
// sanitizer puts a self-reference there); constant expressions and aggregates are looked
// through.
bool used_only_by_structors(const Value& value, const Function& candidate,
                            const SmallPtrSetImpl<Function*>& structors) {
    for (const User* user : value.users()) {
        if (const auto* instruction = dyn_cast<Instruction>(user)) {
            if (!runs_it_at_load_or_unload(*instruction, value, structors))
                return false;
        } else if (const auto* function = dyn_cast<Function>(user)) {
            if (function != &candidate && !structors.count(function))
                return false;
        } else if (const auto* variable = dyn_cast<GlobalVariable>(user)) {
            if (!is_structor_list(*variable))
                return false;
        } else if (isa<ConstantExpr>(user) || isa<ConstantAggregate>(user)) {
            if (!used_only_by_structors(*user, candidate, structors))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Functions that only the global constructors and destructors reach. Only a function that no
// other translation unit can call qualifies; a discardable ODR copy is such a function, since
// every metered unit has its own.
SmallPtrSet<Function*, 8> structor_only(Module& module) {
    SmallPtrSet<Function*, 8> structors;
    for (const char* list : {"llvm.global_ctors", "llvm.global_dtors"}) {
        GlobalVariable* variable = module.getNamedGlobal(list);
        if (!variable || !variable->hasInitializer())
            continue;
        auto* entries = dyn_cast<ConstantArray>(variable->getInitializer());
        if (!entries)
            continue;
        for (Use& entry : entries->operands())
            if (auto* fields = dyn_cast<ConstantStruct>(entry.get());
                fields && fields->getNumOperands() >= 2)
                if (auto* function = dyn_cast<Function>(fields->getOperand(1)->stripPointerCasts()))
                    structors.insert(function);
    }
    for (bool grew = !structors.empty(); grew;) {
        grew = false;
        for (Function& function : module) {
            if (function.isDeclaration() || structors.count(&function))
                continue;
            if (!function.hasLocalLinkage() && !function.hasLinkOnceODRLinkage())
                continue;
            if (used_only_by_structors(function, function, structors)) {
                structors.insert(&function);
                grew = true;
            }
        }
    }
    return structors;
}

} // namespace

std::vector<MeteredFunction> metered_functions(Module& module) {
    const SmallPtrSet<Function*, 8> structors = structor_only(module);
    const SmallPtrSet<Function*, 8> meter_free = annotated_meter_free(module);
    std::vector<MeteredFunction> metered;
    for (Function& function : module) {
        if (function.isDeclaration() || structors.count(&function) ||
            is_runtime_routine(function.getName()) || function.hasFnAttribute(Attribute::Naked))
            continue;
        metered.push_back({&function, meter_free.count(&function) != 0});
    }
    return metered;
}

void internalise_odr_copy(Function& function) {
    if (!function.hasLinkOnceODRLinkage() && !function.hasWeakODRLinkage() &&
        !function.hasAvailableExternallyLinkage())
        return;
    function.setLinkage(GlobalValue::InternalLinkage);
    function.setVisibility(GlobalValue::DefaultVisibility);
    function.setDLLStorageClass(GlobalValue::DefaultStorageClass);
    function.setComdat(nullptr);
    // Aliases of the copy (complete-object constructors and destructors) go with it.
    for (User* user : make_early_inc_range(function.users()))
        if (auto* alias = dyn_cast<GlobalAlias>(user);
            alias && (alias->hasLinkOnceODRLinkage() || alias->hasWeakODRLinkage())) {
            alias->setLinkage(GlobalValue::InternalLinkage);
            alias->setVisibility(GlobalValue::DefaultVisibility);
        }
}

} // namespace qev::metering
