/*
 * Recognises direct calls to a fixed set of allocation functions and inserts host-memory counter
 * updates ahead of them. allocator_site looks the callee's name up in a table giving the kind of
 * call and the positions of its size arguments; account_allocator_site takes that entry and emits
 * the IR for its kind. Allocations and resizes share count_growth, while a sized release only
 * lowers current usage. A release without a size yields a diagnostic and no update.
 */
#include "allocator_sites.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/Demangle/Demangle.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"

using namespace llvm;

namespace qev::metering {

namespace {

const StringMap<AllocatorSite>& entry_points() {
    // Built on the first lookup and reused afterwards. The keys are Itanium-mangled names, where m
    // is the unsigned long size parameter.
    static const StringMap<AllocatorSite> table = [] {
        StringMap<AllocatorSite> sites;
        for (const char* name :
             {"_Znwm", "_Znam", "_ZnwmSt11align_val_t", "_ZnamSt11align_val_t",
              "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t", "_ZnwmSt11align_val_tRKSt9nothrow_t",
              "_ZnamSt11align_val_tRKSt9nothrow_t", "qev_alloc"})
            sites[name] = {SiteKind::allocation, 0, 0};
        // qev_realloc(ptr, old_size, align, new_size)
        sites["qev_realloc"] = {SiteKind::resize, 1, 3};
        // The pointer comes first in these calls, so the size is argument 1.
        for (const char* name : {"_ZdlPvm", "_ZdaPvm", "_ZdlPvmSt11align_val_t",
                                 "_ZdaPvmSt11align_val_t", "qev_dealloc"})
            sites[name] = {SiteKind::release, 1, 0};
        // The zeros are fillers: the unsized_release branch reads neither index.
        for (const char* name :
             {"_ZdlPv", "_ZdaPv", "_ZdlPvSt11align_val_t", "_ZdaPvSt11align_val_t",
              "_ZdlPvRKSt9nothrow_t", "_ZdaPvRKSt9nothrow_t", "_ZdlPvSt11align_val_tRKSt9nothrow_t",
              "_ZdaPvSt11align_val_tRKSt9nothrow_t"})
            sites[name] = {SiteKind::unsized_release, 0, 0};
        return sites;
    }();
    return table;
}

constexpr AtomicOrdering relaxed = AtomicOrdering::Monotonic;

// Zero-byte requests never reach the allocator's accounting: a constant size is decided here,
// any other size by a branch around the updates.
// Returns where the updates go, or null when there are none.
Instruction* where_nonzero(CallBase& call, Value* size) {
    if (auto* constant = dyn_cast<ConstantInt>(size))
        return constant->isZero() ? nullptr : &call;
    IRBuilder<> head(&call);
    // The split moves the call and what follows it into a new block, so a caller walking the
    // function's blocks must allow for that. The returned terminator belongs to the block that
    // runs only for a nonzero size.
    return SplitBlockAndInsertIfThen(head.CreateIsNotNull(size), &call, false);
}

// prev = curr += delta; total += max(delta, 0); max = max(max, prev).
void count_growth(IRBuilder<>& builder, Value* delta, Value* growth,
                  const RuntimeSymbols& runtime) {
    // atomicrmw yields the value held before the addition, and that is what feeds the maximum.
    // Starting from 0, allocating 100 and then 50 leaves current usage at 150 and the maximum at
    // 100.
    Value* previous = builder.CreateAtomicRMW(AtomicRMWInst::Add, runtime.curr_memory_usage, delta,
                                              MaybeAlign(8), relaxed);
    builder.CreateAtomicRMW(AtomicRMWInst::Add, runtime.total_memory_usage, growth, MaybeAlign(8),
                            relaxed);
    builder.CreateAtomicRMW(AtomicRMWInst::Max, runtime.max_memory_usage, previous, MaybeAlign(8),
                            relaxed);
}

Value* as_word(IRBuilder<>& builder, Value* size) {
    return builder.CreateZExtOrTrunc(size, builder.getInt64Ty());
}

void report_unsized_release(CallBase& call) {
    Function& caller = *call.getFunction();
    const std::string callee = call.getCalledFunction()->getName().str();
    caller.getContext().diagnose(DiagnosticInfoUnsupported(
        caller,
        "unsized release " + demangle(callee) + " in metered function " +
            demangle(caller.getName().str()) +
            ": metered code must release memory with its size (-fsized-deallocation, or the "
            "sized entry point)",
        call.getDebugLoc()));
}

} // namespace

std::optional<AllocatorSite> allocator_site(const CallBase& call) {
    // An indirect call has no Function behind its operand and is therefore not treated as an
    // allocator site.
    const Function* callee = dyn_cast<Function>(call.getCalledOperand()->stripPointerCasts());
    if (!callee)
        return std::nullopt;
    auto found = entry_points().find(callee->getName());
    if (found == entry_points().end())
        return std::nullopt;
    return found->second;
}

void account_allocator_site(CallBase& call, const AllocatorSite& site,
                            const RuntimeSymbols& runtime) {
    switch (site.kind) {
    case SiteKind::allocation:
        if (Instruction* where = where_nonzero(call, call.getArgOperand(site.size_argument))) {
            IRBuilder<> builder(where);
            Value* size = as_word(builder, call.getArgOperand(site.size_argument));
            count_growth(builder, size, size, runtime);
        }
        return;
    case SiteKind::resize: {
        IRBuilder<> builder(&call);
        Value* old_size = as_word(builder, call.getArgOperand(site.size_argument));
        Value* new_size = as_word(builder, call.getArgOperand(site.new_size_argument));
        // Shrinking from 100 to 40 gives -60: current usage drops by 60 and the total gains 0.
        // Growing from 40 to 100 adds 60 to both.
        Value* delta = builder.CreateSub(new_size, old_size);
        // The comparison must be signed; read as unsigned, a negative delta would look like huge
        // growth.
        Value* growth = builder.CreateSelect(builder.CreateICmpSGT(delta, builder.getInt64(0)),
                                             delta, builder.getInt64(0));
        count_growth(builder, delta, growth, runtime);
        return;
    }
    case SiteKind::release:
        if (Instruction* where = where_nonzero(call, call.getArgOperand(site.size_argument))) {
            IRBuilder<> builder(where);
            // The total and the maximum stay as they are, since neither ever goes down.
            builder.CreateAtomicRMW(AtomicRMWInst::Sub, runtime.curr_memory_usage,
                                    as_word(builder, call.getArgOperand(site.size_argument)),
                                    MaybeAlign(8), relaxed);
        }
        return;
    case SiteKind::unsized_release:
        report_unsized_release(call);
        return;
    }
}

} // namespace qev::metering
