/*
 * Declares thin wrappers that set a kernel's attributes and ask the driver about its occupancy,
 * with driver failures reported through `Result`. The setters return no value; the queries return
 * a byte count, a block count or a pair of sizes. They all take a function handle obtained
 * beforehand, for instance from `module::get_function`.
 */
#pragma once
// Kernel attributes and occupancy queries.
#include "devbind/src/driver/result/conversion.h"

namespace devbind::driver::result {

namespace function {

Result<void> set_function_attribute(sys::CUfunction function, sys::CUfunction_attribute attribute,
                                    int value);
Result<void> set_function_cache_config(sys::CUfunction function, sys::CUfunc_cache preference);

} // namespace function

namespace occupancy {

// The two answers of one block size query, kept together because they belong together:
// `min_grid_size` counts blocks and holds for this `block_size`, which counts threads per block.
struct PotentialBlockSize {
    int min_grid_size;
    int block_size;
};

Result<std::size_t> available_dynamic_shared_mem_per_block(sys::CUfunction function, int blocks,
                                                           int block_size);
Result<int> max_active_block_per_multiprocessor(sys::CUfunction function, int block_size,
                                                std::size_t dynamic_shared_mem_bytes);
Result<int> max_active_block_per_multiprocessor_with_flags(sys::CUfunction function, int block_size,
                                                           std::size_t dynamic_shared_mem_bytes,
                                                           unsigned int flags);
// `block_size_to_dynamic_shared_mem` may be null.
Result<PotentialBlockSize>
max_potential_block_size(sys::CUfunction function,
                         sys::CUoccupancyB2DSize block_size_to_dynamic_shared_mem,
                         std::size_t dynamic_shared_mem_bytes, int block_size_limit);
Result<PotentialBlockSize> max_potential_block_size_with_flags(
    sys::CUfunction function, sys::CUoccupancyB2DSize block_size_to_dynamic_shared_mem,
    std::size_t dynamic_shared_mem_bytes, int block_size_limit, unsigned int flags);

} // namespace occupancy

} // namespace devbind::driver::result
