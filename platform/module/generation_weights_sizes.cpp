// The first generation kernels: heavy-tailed node weights and hyperedge sizes, one draw stream
// per item.
#include "platform/driver/kit/kernel.h"
#include "platform/module/generation_support.h"

#include <algorithm>
#include <cstdint>

using qev::module::generation::ItemRandom;
using qev::module::generation::launched_items;
using qev::module::generation::power_law;
using qev::module::generation::Purpose;

// A weight in [low, high] per node, with density proportional to weight^exponent.
void generate_node_weights(const qev::kit::Launch& launch, const std::uint8_t* seed,
                           std::uint32_t num_nodes, float low, float high, float exponent,
                           float* node_weights) {
    launch.parallel_for(launched_items(launch, num_nodes), [&](std::uint64_t v) {
        ItemRandom random(seed, Purpose::node_weight, v);
        const double weight = power_law(low, high, exponent, random.next_unit());
        node_weights[v] = std::clamp(static_cast<float>(weight), low, high);
    });
}
QEV_EXPORT_KERNEL(generate_node_weights)

// A size in [min_size, max_size] per hyperedge, with probability falling as size^exponent; with
// fewer nodes than min_size, every hyperedge holds them all.
void generate_hyperedge_sizes(const qev::kit::Launch& launch, const std::uint8_t* seed,
                              std::uint32_t num_hyperedges, std::uint32_t min_size,
                              std::uint32_t max_size, float exponent, std::int32_t* sizes) {
    launch.parallel_for(launched_items(launch, num_hyperedges), [&](std::uint64_t e) {
        if (max_size <= min_size) {
            sizes[e] = static_cast<std::int32_t>(max_size);
            return;
        }
        ItemRandom random(seed, Purpose::hyperedge_size, e);
        const double size =
            power_law(min_size, static_cast<double>(max_size) + 1.0, exponent, random.next_unit());
        sizes[e] =
            static_cast<std::int32_t>(std::clamp<double>(std::floor(size), min_size, max_size));
    });
}
QEV_EXPORT_KERNEL(generate_hyperedge_sizes)
