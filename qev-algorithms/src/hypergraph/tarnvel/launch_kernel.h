#pragma once
// One kernel launch of the solver: the arguments in order (scalars as host variables, buffers
// read-only when const and read-write otherwise), the GPU fuel check inside the launch on a
// fuel-check stream, the builder released, then the stream synchronised.
#include "devbind/src/driver/safe/launch.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"

namespace tarnvel {

template <class... Args>
SolverResult<> launch_kernel(const devbind::driver::safe::CudaStream& stream,
                             const devbind::driver::safe::CudaFunction& kernel,
                             const devbind::driver::safe::LaunchShape& shape, Args&... args) {
    {
        devbind::driver::safe::LaunchArgs builder(stream, kernel);
        (builder.push_arg(args), ...);
        if (auto launched = builder.launch(shape); launched.is_err())
            return driver_failure(*launched.err());
    }
    if (auto synchronized = stream.synchronize(); synchronized.is_err())
        return driver_failure(*synchronized.err());
    return rt::Ok{};
}

// One thread per item, in blocks of `block_size`.
inline devbind::driver::safe::LaunchShape per_item_shape(std::uint32_t blocks,
                                                         std::uint32_t block_size) {
    return {blocks, 1, 1, block_size, 1, 1, 0};
}

inline constexpr devbind::driver::safe::LaunchShape single_thread_shape = {1, 1, 1, 1, 1, 1, 0};

} // namespace tarnvel
