#include "block_charges.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/IntrinsicInst.h"

using namespace llvm;

namespace qev::metering {

namespace {

std::uint64_t fnv1a(StringRef text) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (unsigned char byte : text.bytes())
        hash = (hash ^ byte) * 0x100000001b3;
    return hash;
}

// splitmix64's finaliser: spreads consecutive block indices over all 64 bits.
std::uint64_t mix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9;
    value = (value ^ (value >> 27)) * 0x94d049bb133111eb;
    return value ^ (value >> 31);
}

// Data movement is left out: how many loads, stores, casts, address computations, aggregate
// accesses, stack slots and block copies the front end emits for the same source depends on
// the target's calling convention, and the cost must not.
bool counts_as_work(const Instruction& instruction) {
    if (isa<LoadInst>(instruction) || isa<StoreInst>(instruction) || isa<CastInst>(instruction) ||
        isa<GetElementPtrInst>(instruction) || isa<ExtractValueInst>(instruction) ||
        isa<InsertValueInst>(instruction) || isa<AllocaInst>(instruction) ||
        isa<MemCpyInst>(instruction) || isa<DbgInfoIntrinsic>(instruction))
        return false;
    if (const auto* intrinsic = dyn_cast<IntrinsicInst>(&instruction))
        return !intrinsic->isLifetimeStartOrEnd();
    return true;
}

} // namespace

BlockCharge block_charge(const BasicBlock& block, StringRef function_name, unsigned block_index) {
    std::uint64_t cost = 0;
    for (const Instruction& instruction : block)
        cost += counts_as_work(instruction);
    std::uint64_t constant = mix(fnv1a(function_name) ^ mix(block_index));
    return {cost, constant ? constant : 1};
}

void insert_block_charge(BasicBlock& block, const BlockCharge& charge,
                         const RuntimeSymbols& runtime) {
    IRBuilder<> builder(&*block.getFirstInsertionPt());
    Type* word = builder.getInt64Ty();
    Value* fuel = builder.CreateLoad(word, runtime.fuel_used);
    builder.CreateStore(builder.CreateAdd(fuel, builder.getInt64(charge.cost)), runtime.fuel_used);
    Value* signature = builder.CreateLoad(word, runtime.runtime_signature);
    builder.CreateStore(builder.CreateXor(signature, builder.getInt64(charge.constant)),
                        runtime.runtime_signature);
}

} // namespace qev::metering
