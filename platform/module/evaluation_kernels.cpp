// The evaluation's kernels: the part index test, the per-part node counts and the connectivity
// metric. All three are launched with one thread per hyperedge. The two node kernels stride
// over the grid, so they cover every node even where a challenge has more nodes than the grid
// has threads; the metric takes one hyperedge per thread, as the grid is sized for.
#include "platform/driver/kit/kernel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

// Leaves *flag at 0 when each of the first num_nodes entries names one of num_parts parts;
// writes 1 there otherwise.
void validate_partition(const qev::kit::Launch& launch, std::uint32_t num_nodes,
                        std::uint32_t num_parts, const std::uint32_t* partition,
                        std::uint32_t* flag) {
    launch.parallel_for(num_nodes, [&](std::uint64_t node) {
        if (partition[node] >= num_parts) {
            std::atomic_ref<std::uint32_t>(*flag).store(1, std::memory_order_relaxed);
        }
    });
}
QEV_EXPORT_KERNEL(validate_partition)

// Adds to counts[p] the number of the first num_nodes entries that name part p; entries at or
// above num_parts are not counted.
void count_nodes_in_part(const qev::kit::Launch& launch, std::uint32_t num_nodes,
                         std::uint32_t num_parts, const std::uint32_t* partition,
                         std::uint32_t* counts) {
    launch.parallel_for(num_nodes, [&](std::uint64_t node) {
        const std::uint32_t part = partition[node];
        if (part < num_parts) {
            std::atomic_ref<std::uint32_t>(counts[part]).fetch_add(1, std::memory_order_relaxed);
        }
    });
}
QEV_EXPORT_KERNEL(count_nodes_in_part)

// The connectivity metric: every hyperedge adds the number of distinct parts among its nodes,
// less one, so a hyperedge within one part costs nothing and each further part it reaches
// costs one. An empty hyperedge costs nothing. Sums are added to *metric, which wraps modulo
// 2^32 like the device's atomic add; the order of the additions does not change the result.
void calc_connectivity_metric(const qev::kit::Launch& launch, std::uint32_t num_hyperedges,
                              const std::int32_t* hyperedge_offsets,
                              const std::int32_t* hyperedge_nodes, const std::uint32_t* partition,
                              std::uint32_t* metric) {
    const std::uint64_t hyperedges = std::min<std::uint64_t>(num_hyperedges, launch.thread_count());
    launch.parallel_for(hyperedges, [&](std::uint64_t hyperedge) {
        const std::int32_t begin = hyperedge_offsets[hyperedge];
        const std::int32_t end = hyperedge_offsets[hyperedge + 1];
        if (end <= begin) {
            return;
        }
        thread_local std::vector<std::uint32_t> parts;
        parts.clear();
        for (std::int32_t i = begin; i < end; ++i) {
            parts.push_back(partition[hyperedge_nodes[i]]);
        }
        std::sort(parts.begin(), parts.end());
        const auto distinct =
            static_cast<std::uint32_t>(std::unique(parts.begin(), parts.end()) - parts.begin());
        std::atomic_ref<std::uint32_t>(*metric).fetch_add(distinct - 1, std::memory_order_relaxed);
    });
}
QEV_EXPORT_KERNEL(calc_connectivity_metric)
