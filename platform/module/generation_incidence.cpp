// The generated hypergraph's incidence structures: offsets from the sizes, the members of every
// hyperedge, and the node-to-hyperedge lists built from them.
#include "platform/module/generation_support.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

using qev::module::generation::ItemRandom;
using qev::module::generation::launched_items;
using qev::module::generation::Purpose;

// Offsets are the sizes' running sum, closed by the total; one thread.
void finalize_hyperedge_sizes(const qev::kit::Launch&, std::uint32_t num_hyperedges,
                              const std::int32_t* sizes, std::int32_t* offsets,
                              std::uint32_t* total_connections) {
    std::uint32_t total = 0;
    for (std::uint32_t e = 0; e < num_hyperedges; ++e) {
        offsets[e] = static_cast<std::int32_t>(total);
        total += static_cast<std::uint32_t>(std::max(sizes[e], 0));
    }
    offsets[num_hyperedges] = static_cast<std::int32_t>(total);
    *total_connections = total;
}
QEV_EXPORT_KERNEL(finalize_hyperedge_sizes)

namespace {

// How the parameter block shapes the hyperedges. Nodes lie on a ring in index order and a
// hyperedge gathers mostly nodes near its centre, as nets of a placed circuit do; some members
// are hubs picked by weight anywhere, some are picked uniformly, and a few hyperedges are
// centred away from their own place.
struct Shape {
    float hub_exponent;   // weights are raised to this power for hub picks
    float base_reach;     // half the width of the neighbourhood of the smallest hyperedge
    int local_candidates; // a local pick takes the heaviest of this many candidates
    float reach_per_node; // how much the neighbourhood widens per member
    float hub_share;
    float uniform_share;
    float far_share;

    explicit Shape(const float* params)
        : hub_exponent(params[1] / params[0]), base_reach(params[2]),
          local_candidates(1 + static_cast<int>((params[3] - params[0]) / 6.0f * 3.999f)),
          reach_per_node(params[4]), hub_share(params[5]), uniform_share(params[6]),
          far_share(params[7] * 10.0f) {}
};

// Members kept sorted, for the distinctness test and a deterministic order.
class Members {
public:
    explicit Members(std::size_t capacity) { nodes_.reserve(capacity); }
    bool contains(std::int32_t v) const {
        return std::binary_search(nodes_.begin(), nodes_.end(), v);
    }
    void insert(std::int32_t v) {
        nodes_.insert(std::lower_bound(nodes_.begin(), nodes_.end(), v), v);
    }
    const std::vector<std::int32_t>& nodes() const { return nodes_; }

private:
    std::vector<std::int32_t> nodes_;
};

std::int32_t pick_by_weight(const std::vector<double>& cumulative, double u) {
    const double target = u * cumulative.back();
    const auto found = std::upper_bound(cumulative.begin(), cumulative.end(), target);
    return static_cast<std::int32_t>(
        std::min<std::ptrdiff_t>(found - cumulative.begin(), cumulative.size() - 1));
}

} // namespace

void generate_hyperedges(const qev::kit::Launch& launch, const std::uint8_t* seed,
                         std::uint32_t num_nodes, std::uint32_t num_hyperedges,
                         std::uint32_t total_connections, const std::int32_t* sizes,
                         const std::int32_t* offsets, const float* node_weights,
                         const float* params, std::int32_t* hyperedge_nodes,
                         std::int32_t* node_degrees) {
    if (num_nodes == 0) {
        return;
    }
    const Shape shape(params);
    std::vector<double> cumulative(num_nodes);
    double sum = 0.0;
    for (std::uint32_t v = 0; v < num_nodes; ++v) {
        sum += std::pow(double{node_weights[v]}, double{shape.hub_exponent});
        cumulative[v] = sum;
    }
    const auto wrap = [&](std::int64_t v) {
        const std::int64_t n = num_nodes;
        return static_cast<std::int32_t>(((v % n) + n) % n);
    };

    launch.parallel_for(launched_items(launch, num_hyperedges), [&](std::uint64_t e) {
        const std::uint32_t size = std::min<std::uint32_t>(std::max(sizes[e], 0), num_nodes);
        const std::uint64_t begin = static_cast<std::uint32_t>(offsets[e]);
        if (begin + size > total_connections) {
            return;
        }
        ItemRandom random(seed, Purpose::hyperedge_members, e);
        std::int64_t centre = static_cast<std::int64_t>(e * num_nodes / num_hyperedges);
        if (random.next_unit() < shape.far_share) {
            centre = random.below(num_nodes);
        }
        const double reach = shape.base_reach + shape.reach_per_node * size;

        Members members(size);
        const auto local_pick = [&] {
            const double offset = (random.next_unit() + random.next_unit() - 1.0) * reach;
            return wrap(centre + static_cast<std::int64_t>(std::llround(offset)));
        };
        for (std::uint32_t k = 0; k < size; ++k) {
            std::int32_t v = 0;
            for (int attempt = 0; attempt < 8; ++attempt) {
                const double r = random.next_unit();
                if (r < shape.uniform_share) {
                    v = static_cast<std::int32_t>(random.below(num_nodes));
                } else if (r < shape.uniform_share + shape.hub_share) {
                    v = pick_by_weight(cumulative, random.next_unit());
                } else {
                    // The heaviest of a few nearby candidates: light nodes are seldom picked,
                    // and some end in no hyperedge at all.
                    v = local_pick();
                    for (int c = 1; c < shape.local_candidates; ++c) {
                        const std::int32_t other = local_pick();
                        v = node_weights[other] > node_weights[v] ? other : v;
                    }
                }
                if (!members.contains(v)) {
                    break;
                }
            }
            // Crowded: the next free node after the last candidate. There is one, as no
            // hyperedge is larger than the node count.
            while (members.contains(v)) {
                v = wrap(std::int64_t{v} + 1);
            }
            members.insert(v);
        }
        std::int32_t* out = hyperedge_nodes + begin;
        for (const std::int32_t v : members.nodes()) {
            *out++ = v;
            std::atomic_ref<std::int32_t>(node_degrees[v]).fetch_add(1, std::memory_order_relaxed);
        }
    });
}
QEV_EXPORT_KERNEL(generate_hyperedges)

// Node offsets are the degrees' running sum; each node's run lists its hyperedges in
// ascending order. Members outside the node count, or beyond a node's degree, are skipped.
void finalize_hyperedges(const qev::kit::Launch& launch, std::uint32_t num_nodes,
                         std::uint32_t num_hyperedges, const std::int32_t* sizes,
                         const std::int32_t* offsets, const std::int32_t* hyperedge_nodes,
                         const std::int32_t* node_degrees, std::int32_t* node_hyperedges,
                         std::int32_t* node_offsets) {
    const std::uint32_t total = static_cast<std::uint32_t>(offsets[num_hyperedges]);
    std::uint32_t running = 0;
    for (std::uint32_t v = 0; v < num_nodes; ++v) {
        node_offsets[v] = static_cast<std::int32_t>(running);
        running += static_cast<std::uint32_t>(std::max(node_degrees[v], 0));
    }
    node_offsets[num_nodes] = static_cast<std::int32_t>(running);
    if (running > total) {
        return;
    }
    std::vector<std::int32_t> filled(num_nodes, 0);
    launch.parallel_for(launched_items(launch, num_hyperedges), [&](std::uint64_t e) {
        const std::int32_t* members = hyperedge_nodes + offsets[e];
        for (std::int32_t k = 0; k < sizes[e]; ++k) {
            const std::int32_t v = members[k];
            if (v < 0 || static_cast<std::uint32_t>(v) >= num_nodes) {
                continue;
            }
            const std::int32_t slot = std::atomic_ref<std::int32_t>(filled[v]).fetch_add(1);
            if (slot < node_degrees[v]) {
                node_hyperedges[node_offsets[v] + slot] = static_cast<std::int32_t>(e);
            }
        }
    });
    launch.parallel_for(launched_items(launch, num_nodes), [&](std::uint64_t v) {
        std::sort(node_hyperedges + node_offsets[v], node_hyperedges + node_offsets[v + 1]);
    });
}
QEV_EXPORT_KERNEL(finalize_hyperedges)
