#pragma once
// A failed GPU operation as the solver returns it: wrapped as the challenge package wraps it.
#include "devbind/src/driver/result/driver_error.h"
#include "qev-binary/src/error_chain.h"
#include "qev-challenges/src/hypergraph/step.h"
#include "rt/result.h"

namespace tarnvel {

template <class T = void>
using SolverResult = rt::Result<T, qev::ErrorChain>;

inline rt::Err<qev::ErrorChain> driver_failure(const devbind::driver::result::DriverError& error) {
    return rt::Err{qev_challenges::hypergraph::driver_failure(error)};
}

} // namespace tarnvel
