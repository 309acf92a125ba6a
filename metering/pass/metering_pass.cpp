#include "metering_pass.h"

#include "allocator_sites.h"
#include "block_charges.h"
#include "metered_functions.h"
#include "runtime_symbols.h"

#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace qev::metering {

namespace {

// What the function looks like before anything is inserted: the charges and the exits are
// taken from the front end's blocks, not from blocks that the accounting splits off.
struct FunctionPlan {
    std::vector<std::pair<BasicBlock*, BlockCharge>> charges;
    std::vector<Instruction*> exits; // the flush goes immediately before each
    std::vector<std::pair<CallBase*, AllocatorSite>> sites;
};

FunctionPlan plan(Function& function, bool meter_free) {
    FunctionPlan plan;
    unsigned index = 0;
    for (BasicBlock& block : function) {
        BlockCharge charge = block_charge(block, function.getName(), index++);
        if (!meter_free && charge.cost != 0 && block.getFirstInsertionPt() != block.end())
            plan.charges.emplace_back(&block, charge);
        if (isa<ReturnInst>(block.getTerminator())) {
            // A musttail hand-over must stay right before the return: flush before it.
            if (CallInst* handover = block.getTerminatingMustTailCall())
                plan.exits.push_back(handover);
            else
                plan.exits.push_back(block.getTerminator());
        }
        for (Instruction& instruction : block)
            if (auto* call = dyn_cast<CallBase>(&instruction))
                if (auto site = allocator_site(*call))
                    plan.sites.emplace_back(call, *site);
    }
    return plan;
}

void instrument(const FunctionPlan& plan, const RuntimeSymbols& runtime) {
    for (const auto& [block, charge] : plan.charges)
        insert_block_charge(*block, charge, runtime);
    for (Instruction* exit : plan.exits) {
        CallInst* flush = CallInst::Create(runtime.commit_tls, "", exit);
        flush->setDoesNotThrow();
        flush->setDebugLoc(exit->getDebugLoc());
    }
    for (const auto& [call, site] : plan.sites)
        account_allocator_site(*call, site, runtime);
}

} // namespace

PreservedAnalyses MeteringPass::run(Module& module, ModuleAnalysisManager&) {
    std::vector<MeteredFunction> metered = metered_functions(module);
    if (metered.empty())
        return PreservedAnalyses::all();
    const RuntimeSymbols runtime = RuntimeSymbols::declare(module);
    for (const MeteredFunction& entry : metered) {
        instrument(plan(*entry.function, entry.meter_free), runtime);
        internalise_odr_copy(*entry.function);
    }
    return PreservedAnalyses::none();
}

} // namespace qev::metering
