#pragma once
// Unrecoverable failures of the solver are reported at fixed places of its main module.
#include "rt/panic.h"

#include <cstdint>

namespace tarnvel {

constexpr rt::Location solver_location(std::uint32_t line, std::uint32_t column) {
    return {"qev-algorithms/src/hypergraph/tarnvel/mod", line, column};
}

} // namespace tarnvel
