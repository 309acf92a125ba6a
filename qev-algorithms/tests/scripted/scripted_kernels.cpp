// The solver's six kernels, doing only what the test's script says, to drive the host side of
// the refinement rounds and the save through every road.
#include "platform/driver/kit/kernel.h"
#include "qev-algorithms/tests/scripted/script.h"

#include <algorithm>
#include <cstdint>

using tarnvel::test::KernelScript;

// C linkage and default visibility let the test find this by its plain name with dlsym. The static
// local gives the kernels and the test the same object, so what one side writes the other reads.
extern "C" __attribute__((visibility("default"))) KernelScript* tarnvel_kernel_script() {
    static KernelScript script;
    return &script;
}

// Leaves its output buffer as the host prepared it.
void hyperedge_clustering(const qev::kit::Launch&, std::int32_t, std::int32_t, const std::int32_t*,
                          const std::int32_t*, std::int32_t*) {}
QEV_EXPORT_KERNEL(hyperedge_clustering)

// Every node prefers part 0 with the same priority.
void compute_node_preferences(const qev::kit::Launch&, std::int32_t num_nodes, std::int32_t,
                              std::int32_t, const std::int32_t*, const std::int32_t*,
                              const std::int32_t*, const std::int32_t*, std::int32_t* pref_nodes,
                              std::int32_t* pref_parts, std::int32_t*,
                              std::int32_t* pref_priorities) {
    // Fills one slot per node whatever the launch shape; with equal priorities everywhere, only
    // the host's tie-breaking decides the order.
    for (std::int32_t v = 0; v < num_nodes; ++v) {
        pref_nodes[v] = v;
        pref_parts[v] = 0;
        pref_priorities[v] = 0;
    }
}
QEV_EXPORT_KERNEL(compute_node_preferences)

void execute_node_assignments(const qev::kit::Launch&, std::int32_t, std::int32_t, std::int32_t,
                              const std::int32_t*, const std::int32_t*, std::int32_t*,
                              std::int32_t*) {}
QEV_EXPORT_KERNEL(execute_node_assignments)

void compute_refinement_moves(const qev::kit::Launch&, std::int32_t num_nodes, std::int32_t,
                              std::int32_t, std::int32_t, const std::int32_t*, const std::int32_t*,
                              const std::int32_t*, const std::int32_t*, const std::int32_t*,
                              const std::int32_t*, std::int32_t* move_nodes,
                              std::int32_t* move_parts, std::int32_t* move_flags,
                              std::int32_t* move_priorities, std::int32_t* move_count,
                              std::int32_t round, std::uint64_t*, std::uint64_t*) {
    KernelScript& script = *tarnvel_kernel_script();
    // Compares the number of earlier rounds, so it must be read before this round is recorded.
    // With proposing_rounds at 2, rounds 0 and 1 propose and the third answers 0.
    const bool proposing =
        static_cast<std::int32_t>(script.rounds.size()) < script.proposing_rounds;
    // The round that proposes nothing is recorded too, which lets a test see exactly when the host
    // stopped.
    script.rounds.push_back(round);
    *move_count = proposing ? script.count : 0;
    // The slot arrays keep their earlier contents here; only the count tells the host that nothing
    // was proposed.
    if (!proposing)
        return;
    // The length of flags decides how much is copied from all four lists, so the other three must
    // be at least as long. The cap at num_nodes keeps a longer script from writing past the slots
    // of the graph.
    const std::size_t n = std::min<std::size_t>(num_nodes, script.flags.size());
    std::copy_n(script.flags.begin(), n, move_flags);
    std::copy_n(script.nodes.begin(), n, move_nodes);
    std::copy_n(script.parts.begin(), n, move_parts);
    std::copy_n(script.priorities.begin(), n, move_priorities);
}
QEV_EXPORT_KERNEL(compute_refinement_moves)

void execute_refinement_moves(const qev::kit::Launch&, std::int32_t num_moves,
                              const std::int32_t* sorted_move_nodes,
                              const std::int32_t* sorted_move_parts, std::int32_t, std::int32_t*,
                              std::int32_t*, std::int32_t* applied_count) {
    KernelScript& script = *tarnvel_kernel_script();
    // Copies the lists, as the script is read after the solve has finished. Each call adds one
    // entry, so the number of entries is the number of rounds that reached the executor.
    script.executed_nodes.emplace_back(sorted_move_nodes, sorted_move_nodes + num_moves);
    script.executed_parts.emplace_back(sorted_move_parts, sorted_move_parts + num_moves);
    *applied_count = script.applied;
}
QEV_EXPORT_KERNEL(execute_refinement_moves)

void balance_final(const qev::kit::Launch&, std::int32_t num_nodes, std::int32_t, std::int32_t,
                   std::int32_t, std::int32_t* partition, std::int32_t*) {
    // Without nodes there is no slot 0 to write. Otherwise the value is stored unchecked, so a
    // test can send -1 through the save and expect 4294967295.
    if (num_nodes > 0)
        partition[0] = tarnvel_kernel_script()->node_0_part;
}
QEV_EXPORT_KERNEL(balance_final)
