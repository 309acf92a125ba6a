#pragma once
// A kernel looked up in a module; it keeps its module alive. Its operations pass the driver
// function to one driver call each, without the context check and without a bind.
#include "devbind/src/driver/result/function.h"
#include "devbind/src/driver/safe/core/module.h"

#include <cstdint>
#include <utility>

namespace devbind::driver::safe {

// Grid and block dimensions and the dynamic shared-memory bytes of one launch.
struct LaunchShape {
    std::uint32_t grid_x, grid_y, grid_z;
    std::uint32_t block_x, block_y, block_z;
    std::uint32_t shared_mem_bytes;
};

class CudaFunction {
public:
    CudaFunction(CudaFunction&&) noexcept = default;
    CudaFunction& operator=(CudaFunction&&) noexcept = default;

    Result<std::size_t> occupancy_available_dynamic_smem_per_block(int num_blocks,
                                                                   int block_size) const;
    Result<int> occupancy_max_active_blocks_per_multiprocessor(
        int block_size, std::size_t dynamic_smem_size,
        std::optional<std::uint32_t> flags = std::nullopt) const;
    Result<int> occupancy_max_active_clusters(const LaunchShape& shape,
                                              const CudaStream& stream) const;
    Result<result::occupancy::PotentialBlockSize>
    occupancy_max_potential_block_size(sys::CUoccupancyB2DSize block_size_to_dynamic_smem_size,
                                       std::size_t dynamic_smem_size, int block_size_limit,
                                       std::optional<std::uint32_t> flags = std::nullopt) const;
    Result<int> occupancy_max_potential_cluster_size(const LaunchShape& shape,
                                                     const CudaStream& stream) const;
    Result<void> set_attribute(sys::CUfunction_attribute attribute, int value) const;
    Result<void> set_function_cache_config(sys::CUfunc_cache config) const;

    const CountedRef<CudaModule>& module() const noexcept { return module_; }
    sys::CUfunction driver_function() const noexcept { return driver_function_; }

private:
    friend class CudaModule;

    CudaFunction(CountedRef<CudaModule> module, sys::CUfunction driver_function) noexcept
        : module_(std::move(module)), driver_function_(driver_function) {}

    // Releasing a function only gives the module reference back.
    CountedRef<CudaModule> module_;
    sys::CUfunction driver_function_;
};

} // namespace devbind::driver::safe
