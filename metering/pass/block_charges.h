#pragma once
// The per-block charge: a cost added to the fuel accumulator and a constant folded into the
// signature accumulator, both fixed by the block as the front end produced it.
#include "runtime_symbols.h"

#include "llvm/IR/BasicBlock.h"

#include <cstdint>

namespace qev::metering {

struct BlockCharge {
    std::uint64_t cost;
    std::uint64_t constant;
};

// Cost: the block's instructions that compute or transfer control (arithmetic, comparisons,
// selections, calls, the terminator), so at least 1; data movement, which varies with the
// target's calling convention, and the markers that come and go with -g and the optimisation
// level are left out. Constant: a hash of the function's name and the block's position, never
// zero. Both depend only on the front end's blocks, the same on every target.
BlockCharge block_charge(const llvm::BasicBlock& block, llvm::StringRef function_name,
                         unsigned block_index);

// Adds the charge at the block's first insertion point (after its phis and landing pad): a
// plain thread-local add and xor, no call, no atomic.
void insert_block_charge(llvm::BasicBlock& block, const BlockCharge& charge,
                         const RuntimeSymbols& runtime);

} // namespace qev::metering
