/*
 * Sets attributes and the cache preference of a kernel, and asks the driver how many blocks fit on
 * a multiprocessor, how much shared memory they leave, and which block size suits the kernel. Each
 * function makes one driver call; the queries give it a local to fill and pass that on with the
 * status code to `to_result`. Nothing is kept between calls, so repeating a query asks the driver
 * again.
 */
#include "devbind/src/driver/result/function.h"

#include "devbind/src/driver/sys/culib.h"

namespace devbind::driver::result {

using sys::loaded::culib;

namespace function {

Result<void> set_function_attribute(sys::CUfunction function, sys::CUfunction_attribute attribute,
                                    int value) {
    return to_result(culib().cuFuncSetAttribute(function, attribute, value));
}

Result<void> set_function_cache_config(sys::CUfunction function, sys::CUfunc_cache preference) {
    return to_result(culib().cuFuncSetCacheConfig(function, preference));
}

} // namespace function

namespace occupancy {

// The answer is a byte count in a `size_t`, unlike the block counts below, which the driver writes
// as `int`.
Result<std::size_t> available_dynamic_shared_mem_per_block(sys::CUfunction function, int blocks,
                                                           int block_size) {
    std::size_t bytes = 0;
    const sys::CUresult code =
        culib().cuOccupancyAvailableDynamicSMemPerBlock(&bytes, function, blocks, block_size);
    return to_result(code, bytes);
}

Result<int> max_active_block_per_multiprocessor(sys::CUfunction function, int block_size,
                                                std::size_t dynamic_shared_mem_bytes) {
    int blocks = 0;
    const sys::CUresult code = culib().cuOccupancyMaxActiveBlocksPerMultiprocessor(
        &blocks, function, block_size, dynamic_shared_mem_bytes);
    return to_result(code, blocks);
}

// Asks the same question as the form above, with the caller's `flags` passed on unchanged as the
// last argument.
Result<int> max_active_block_per_multiprocessor_with_flags(sys::CUfunction function, int block_size,
                                                           std::size_t dynamic_shared_mem_bytes,
                                                           unsigned int flags) {
    int blocks = 0;
    const sys::CUresult code = culib().cuOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(
        &blocks, function, block_size, dynamic_shared_mem_bytes, flags);
    return to_result(code, blocks);
}

Result<PotentialBlockSize>
max_potential_block_size(sys::CUfunction function,
                         sys::CUoccupancyB2DSize block_size_to_dynamic_shared_mem,
                         std::size_t dynamic_shared_mem_bytes, int block_size_limit) {
    PotentialBlockSize sizes{0, 0};
    // One call fills both fields: the grid size comes first and the block size second. Swapping
    // the two pointers would still compile, as both are `int*`, and would exchange the answers.
    const sys::CUresult code = culib().cuOccupancyMaxPotentialBlockSize(
        &sizes.min_grid_size, &sizes.block_size, function, block_size_to_dynamic_shared_mem,
        dynamic_shared_mem_bytes, block_size_limit);
    return to_result(code, sizes);
}

Result<PotentialBlockSize> max_potential_block_size_with_flags(
    sys::CUfunction function, sys::CUoccupancyB2DSize block_size_to_dynamic_shared_mem,
    std::size_t dynamic_shared_mem_bytes, int block_size_limit, unsigned int flags) {
    PotentialBlockSize sizes{0, 0};
    const sys::CUresult code = culib().cuOccupancyMaxPotentialBlockSizeWithFlags(
        &sizes.min_grid_size, &sizes.block_size, function, block_size_to_dynamic_shared_mem,
        dynamic_shared_mem_bytes, block_size_limit, flags);
    return to_result(code, sizes);
}

} // namespace occupancy

} // namespace devbind::driver::result
