#include "qev-algorithms/src/hypergraph/tarnvel/final_balance.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "qev-algorithms/src/hypergraph/tarnvel/launch_kernel.h"
#include "qev-challenges/src/hypergraph/solution.h"

#include <span>

namespace tarnvel {

namespace safe = devbind::driver::safe;
using qev_challenges::hypergraph::PartitionVector;
using qev_challenges::hypergraph::Solution;

namespace {

// Every part must hold at least this many nodes.
constexpr std::int32_t min_part_size = 1;

} // namespace

SolverResult<> balance_and_save(const safe::CudaStream& stream, const Kernels& kernels,
                                const Challenge& challenge, DeviceBuffers& buffers,
                                const SaveSolution& save_solution) {
    std::int32_t num_nodes = as_kernel_int(challenge.num_nodes);
    std::int32_t num_parts = as_kernel_int(challenge.num_parts);
    std::int32_t max_part_size = as_kernel_int(challenge.max_part_size);
    if (auto balanced = launch_kernel(stream, *kernels.balance_final, single_thread_shape,
                                      num_nodes, num_parts, min_part_size, max_part_size,
                                      *buffers.d_partition, *buffers.d_part_sizes);
        balanced.is_err())
        return balanced;
    auto final_partition = safe::memcpy_dtov(stream, *buffers.d_partition);
    if (final_partition.is_err())
        return driver_failure(*final_partition.err());

    // Part indices keep their bits: a negative one arrives as 2^32 plus it.
    const std::vector<std::int32_t>& parts = *final_partition.ok();
    const Solution solution{PartitionVector(std::span<const std::uint32_t>(
        reinterpret_cast<const std::uint32_t*>(parts.data()), parts.size()))};
    if (QevErrorChain* refused = save_solution.table->call(
            save_solution.context, &qev_challenges::hypergraph::to_host(solution)))
        // The host's answer is not ours to pass on: released through its own table.
        qev::ErrorChain::from_raw(refused);
    return rt::Ok{};
}

} // namespace tarnvel
