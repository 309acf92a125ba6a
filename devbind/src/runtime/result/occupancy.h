#pragma once
// Occupancy queries. The two potential-block-size queries are the driver's, asked through the
// driver's table: they take the driver's function handle and fail with the driver's code.
#include "devbind/src/driver/result/function.h"
#include "devbind/src/runtime/result/runtime_error.h"

namespace devbind::runtime::result::occupancy {

Result<std::size_t> available_dynamic_shared_mem_per_block(const void* function, int blocks,
                                                           int block_size);
Result<int> max_active_block_per_multiprocessor(const void* function, int block_size,
                                                std::size_t dynamic_shared_mem_bytes);
Result<int> max_active_block_per_multiprocessor_with_flags(const void* function, int block_size,
                                                           std::size_t dynamic_shared_mem_bytes,
                                                           unsigned int flags);

// The pair (minimum grid size, block size).
using driver::result::occupancy::max_potential_block_size;
using driver::result::occupancy::max_potential_block_size_with_flags;
using driver::result::occupancy::PotentialBlockSize;

} // namespace devbind::runtime::result::occupancy
