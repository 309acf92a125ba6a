// The generator's own partition: recursive bisection. The first split halves the nodes in index
// order (hyperedges gather nearby nodes, so that is already a good cut); each later level
// splits every part in two with one block per part, streaming the part's nodes in index order
// and putting each on the side that already holds most of its hyperedges, weighed against how
// full that side is. Nodes that no hyperedge holds carry no balance weight: the shuffle leaves
// them out of the instance.
#include "platform/module/generation_support.h"

#include <cstdint>
#include <cstring>

using qev::module::generation::launched_items;

// partition: the first split; balance_weights: 1 for a node some hyperedge holds, else 0.
void initialize_partitioning(const qev::kit::Launch&, std::uint32_t num_nodes,
                             const std::int32_t* node_degrees, std::int32_t* partition,
                             std::int32_t* balance_weights) {
    std::uint64_t weighted = 0;
    for (std::uint32_t v = 0; v < num_nodes; ++v) {
        weighted += node_degrees[v] > 0 ? 1 : 0;
    }
    const std::uint64_t first_half = (weighted + 1) / 2;
    std::uint64_t seen = 0;
    for (std::uint32_t v = 0; v < num_nodes; ++v) {
        const bool counts = node_degrees[v] > 0;
        balance_weights[v] = counts ? 1 : 0;
        partition[v] = seen < first_half ? 0 : 1;
        seen += counts ? 1 : 0;
    }
}
QEV_EXPORT_KERNEL(initialize_partitioning)

namespace {

// A block's running state, kept in its shared memory as a GPU block would.
struct SideCounts {
    std::uint64_t capacity[2];
    std::uint64_t size[2];
};

bool test_bit(const std::uint64_t* bits, std::int32_t h) {
    return (bits[h >> 6] >> (h & 63)) & 1u;
}

void set_bit(std::uint64_t* bits, std::int32_t h) {
    bits[h >> 6] |= std::uint64_t{1} << (h & 63);
}

} // namespace

// Level `level` splits each part p of the snapshot (block p) into parts 2p and 2p + 1. Block p
// keeps in bits_a and bits_b, at its own words, the hyperedges that each side holds so far.
void greedy_bipartition(const qev::kit::Launch& launch, std::uint32_t level,
                        std::uint32_t num_nodes, std::uint32_t num_hyperedges,
                        const std::int32_t* node_hyperedges, const std::int32_t* node_offsets,
                        const std::int32_t* balance_weights, const std::int32_t* node_degrees,
                        const std::int32_t* snapshot, std::int32_t* partition,
                        std::uint64_t* bits_a, std::uint64_t* bits_b) {
    const std::uint64_t words = (std::uint64_t{num_hyperedges} + 63) >> 6;
    // One block per part of the snapshot, 2^level of them.
    if (level >= 32 || launch.block_count() != (std::uint64_t{1} << level)) {
        return;
    }
    launch.for_each_block([&](const qev::kit::Block& block) {
        if (block.shared.size() < sizeof(SideCounts)) {
            return;
        }
        auto* counts = reinterpret_cast<SideCounts*>(block.shared.data());
        const auto part = static_cast<std::int32_t>(block.linear);
        std::uint64_t* side_bits[2] = {bits_a + block.linear * words,
                                       bits_b + block.linear * words};

        std::uint64_t weight = 0;
        for (std::uint32_t v = 0; v < num_nodes; ++v) {
            weight += snapshot[v] == part ? balance_weights[v] : 0;
        }
        counts->capacity[0] = (weight + 1) / 2;
        counts->capacity[1] = weight - counts->capacity[0];
        // Shared memory starts undefined: both sides begin empty only once the block says so.
        counts->size[0] = 0;
        counts->size[1] = 0;

        for (std::uint32_t v = 0; v < num_nodes; ++v) {
            if (snapshot[v] != part) {
                continue;
            }
            int side = 1;
            if (balance_weights[v] != 0) {
                std::uint64_t overlap[2] = {0, 0};
                const std::int32_t* hyperedges = node_hyperedges + node_offsets[v];
                for (std::int32_t k = 0; k < node_degrees[v]; ++k) {
                    for (int s = 0; s < 2; ++s) {
                        overlap[s] += test_bit(side_bits[s], hyperedges[k]) ? 1 : 0;
                    }
                }
                double score[2];
                for (int s = 0; s < 2; ++s) {
                    const double room = counts->capacity[s] == 0
                                            ? 0.0
                                            : 1.0 - static_cast<double>(counts->size[s]) /
                                                        static_cast<double>(counts->capacity[s]);
                    score[s] = static_cast<double>(overlap[s]) * room;
                }
                const bool full[2] = {counts->size[0] >= counts->capacity[0],
                                      counts->size[1] >= counts->capacity[1]};
                if (full[0] || full[1]) {
                    side = full[0] ? 1 : 0;
                } else if (score[0] != score[1]) {
                    side = score[0] > score[1] ? 0 : 1;
                } else {
                    // No pull either way: the emptier side, by share of its capacity.
                    side = counts->size[0] * counts->capacity[1] <=
                                   counts->size[1] * counts->capacity[0]
                               ? 0
                               : 1;
                }
                counts->size[side] += 1;
                for (std::int32_t k = 0; k < node_degrees[v]; ++k) {
                    set_bit(side_bits[side], hyperedges[k]);
                }
            }
            partition[v] = 2 * part + side;
        }
    });
}
QEV_EXPORT_KERNEL(greedy_bipartition)

// Part indices folded into [0, num_parts), so that any number of levels gives valid parts.
void finalize_bipartition(const qev::kit::Launch& launch, std::uint32_t num_nodes,
                          std::uint32_t num_parts, std::int32_t* partition) {
    if (num_parts == 0) {
        return;
    }
    launch.parallel_for(num_nodes, [&](std::uint64_t v) {
        const auto parts = static_cast<std::int64_t>(num_parts);
        partition[v] = static_cast<std::int32_t>(((partition[v] % parts) + parts) % parts);
    });
}
QEV_EXPORT_KERNEL(finalize_bipartition)
