#pragma once
// What the scripted solver kernels answer and what they saw. The test reaches the module's one
// instance through the same loaded file the driver loaded.
#include <cstdint>
#include <vector>

namespace tarnvel::test {

struct KernelScript {
    // compute_refinement_moves: while fewer rounds than this have been proposed, it writes
    // `count` and the four slot arrays; afterwards a count of 0.
    std::int32_t proposing_rounds = 0;
    std::int32_t count = 0;
    std::vector<std::int32_t> flags, nodes, parts, priorities;
    // execute_refinement_moves writes this as its applied count.
    std::int32_t applied = 0;
    // balance_final writes this into node 0's part.
    std::int32_t node_0_part = 0;

    // Seen: the round argument of every compute_refinement_moves, the lists of every
    // execute_refinement_moves.
    std::vector<std::int32_t> rounds;
    std::vector<std::vector<std::int32_t>> executed_nodes, executed_parts;
};

} // namespace tarnvel::test

extern "C" tarnvel::test::KernelScript* tarnvel_kernel_script();
