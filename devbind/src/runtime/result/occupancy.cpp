/*
 * Asks the runtime how many blocks of a kernel fit on one multiprocessor and how much dynamic
 * shared memory they may use. Each answer goes through a zeroed local that is returned only on
 * success, so a returned zero is the runtime's answer, not a failure.
 */
#include "devbind/src/runtime/result/occupancy.h"

#include "devbind/src/runtime/sys/entry_points.h"

namespace devbind::runtime::result::occupancy {

using namespace sys::loaded;

// Runs opposite to the block queries below: the block count goes in and the bytes for each block
// come out.
Result<std::size_t> available_dynamic_shared_mem_per_block(const void* function, int blocks,
                                                           int block_size) {
    std::size_t bytes = 0;
    const sys::cudaError status =
        cudaOccupancyAvailableDynamicSMemPerBlock(&bytes, function, blocks, block_size);
    return to_result(status, bytes);
}

Result<int> max_active_block_per_multiprocessor(const void* function, int block_size,
                                                std::size_t dynamic_shared_mem_bytes) {
    int blocks = 0;
    const sys::cudaError status = cudaOccupancyMaxActiveBlocksPerMultiprocessor(
        &blocks, function, block_size, dynamic_shared_mem_bytes);
    return to_result(status, blocks);
}

// Zero flags ask the same as the plain query.
Result<int> max_active_block_per_multiprocessor_with_flags(const void* function, int block_size,
                                                           std::size_t dynamic_shared_mem_bytes,
                                                           unsigned int flags) {
    int blocks = 0;
    const sys::cudaError status = cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(
        &blocks, function, block_size, dynamic_shared_mem_bytes, flags);
    return to_result(status, blocks);
}

} // namespace devbind::runtime::result::occupancy
