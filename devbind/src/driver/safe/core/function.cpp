/*
 * Answers occupancy questions about one kernel and changes its driver-side settings. The two
 * cluster queries need a full launch configuration, so they go through a local helper that builds
 * one from a shape and a stream; the other operations hand the function handle straight to the
 * result layer. Nothing here binds a context, so the caller must have made the right one current
 * where the driver needs it, and a stored sticky error stays pending.
 */
#include "devbind/src/driver/safe/core/function.h"

#include "devbind/src/driver/safe/core/stream.h"
#include "devbind/src/driver/sys/entry_points.h"

namespace devbind::driver::safe {

namespace {

// A launch configuration of `shape` on `stream`, without launch attributes.
sys::CUlaunchConfig launch_config(const LaunchShape& shape, const CudaStream& stream) {
    // Value-initialised, so a field not set below reaches the driver as zero, not as an
    // indeterminate value.
    sys::CUlaunchConfig config{};
    config.gridDimX = shape.grid_x;
    config.gridDimY = shape.grid_y;
    config.gridDimZ = shape.grid_z;
    config.blockDimX = shape.block_x;
    config.blockDimY = shape.block_y;
    config.blockDimZ = shape.block_z;
    config.sharedMemBytes = shape.shared_mem_bytes;
    // A null handle is valid here and selects the default stream.
    config.hStream = stream.driver_stream();
    config.attrs = nullptr;
    // Goes with the null list above: a count of 0 keeps the driver from reading through it.
    config.numAttrs = 0;
    return config;
}

using ClusterQuery = sys::CUresult (*)(int*, sys::CUfunction, const sys::CUlaunchConfig*);

// The two cluster queries: one count for `function` launched with `shape` on `stream`.
Result<int> cluster_query(ClusterQuery query, sys::CUfunction function, const LaunchShape& shape,
                          const CudaStream& stream) {
    // A local is enough, as the driver needs the configuration only during the call.
    const sys::CUlaunchConfig config = launch_config(shape, stream);
    // Set before the call, so that the value passed on below is defined even when the driver fails
    // without writing it.
    int count = 0;
    const sys::CUresult code = query(&count, function, &config);
    return result::to_result(code, count);
}

} // namespace

Result<std::size_t> CudaFunction::occupancy_available_dynamic_smem_per_block(int num_blocks,
                                                                             int block_size) const {
    return result::occupancy::available_dynamic_shared_mem_per_block(driver_function_, num_blocks,
                                                                     block_size);
}

Result<int> CudaFunction::occupancy_max_active_blocks_per_multiprocessor(
    int block_size, std::size_t dynamic_smem_size, std::optional<std::uint32_t> flags) const {
    // Absent flags become 0, the driver's default behaviour, so nullopt and an explicit 0 ask the
    // same question.
    return result::occupancy::max_active_block_per_multiprocessor_with_flags(
        driver_function_, block_size, dynamic_smem_size, flags.value_or(0));
}

Result<int> CudaFunction::occupancy_max_active_clusters(const LaunchShape& shape,
                                                        const CudaStream& stream) const {
    // Both cluster entry points have the same signature, so only the pointer passed here tells
    // this query from the potential-size one.
    return cluster_query(sys::loaded::cuOccupancyMaxActiveClusters, driver_function_, shape,
                         stream);
}

Result<result::occupancy::PotentialBlockSize> CudaFunction::occupancy_max_potential_block_size(
    sys::CUoccupancyB2DSize block_size_to_dynamic_smem_size, std::size_t dynamic_smem_size,
    int block_size_limit, std::optional<std::uint32_t> flags) const {
    // A non-null callback is asked for the shared memory of each block size tried, and the fixed
    // dynamic_smem_size is then ignored; with a null callback the fixed size counts.
    return result::occupancy::max_potential_block_size_with_flags(
        driver_function_, block_size_to_dynamic_smem_size, dynamic_smem_size, block_size_limit,
        flags.value_or(0));
}

Result<int> CudaFunction::occupancy_max_potential_cluster_size(const LaunchShape& shape,
                                                               const CudaStream& stream) const {
    return cluster_query(sys::loaded::cuOccupancyMaxPotentialClusterSize, driver_function_, shape,
                         stream);
}

// Const although it has a lasting effect: the setting lives in the driver's function, not in this
// object, and applies to later launches.
Result<void> CudaFunction::set_attribute(sys::CUfunction_attribute attribute, int value) const {
    return result::function::set_function_attribute(driver_function_, attribute, value);
}

Result<void> CudaFunction::set_function_cache_config(sys::CUfunc_cache config) const {
    return result::function::set_function_cache_config(driver_function_, config);
}

} // namespace devbind::driver::safe
