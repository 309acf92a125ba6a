#pragma once
// The buffer operations of the solver with their driver failures turned into its own.
#include "devbind/src/driver/safe/buffer_ops.h"
#include "qev-algorithms/src/hypergraph/tarnvel/driver_failure.h"
#include "qev-algorithms/src/hypergraph/tarnvel/solver_state.h"

#include <utility>
#include <vector>

namespace tarnvel {

// Puts a buffer just made into its slot, or returns why it could not be made.
template <class T>
SolverResult<> keep(devbind::driver::safe::Result<devbind::driver::safe::CudaSlice<T>> made,
                    DeviceBuffer<T>& slot) {
    if (made.is_err())
        return driver_failure(*made.err());
    slot.emplace(std::move(*made.ok()));
    return rt::Ok{};
}

inline SolverResult<std::vector<std::int32_t>>
read_back(const devbind::driver::safe::CudaStream& stream,
          const devbind::driver::safe::CudaSlice<std::int32_t>& buffer) {
    auto copied = devbind::driver::safe::memcpy_dtov(stream, buffer);
    if (copied.is_err())
        return driver_failure(*copied.err());
    return rt::Ok{std::move(*copied.ok())};
}

} // namespace tarnvel
