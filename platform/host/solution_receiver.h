#pragma once
// The save-solution callable the host lends to entry_point: a table of six routines and a
// context pointer to this object, which keeps its own copy of the Solution it is handed.
#include "host-interface/host_interface.h"
#include "qev-challenges/src/hypergraph/solution.h"

#include <cstdint>
#include <optional>

namespace qev::host {

class SolutionReceiver {
public:
    SolutionReceiver() = default;
    SolutionReceiver(const SolutionReceiver&) = delete;
    SolutionReceiver& operator=(const SolutionReceiver&) = delete;

    static const QevSaveSolutionTable* table() noexcept;
    void* context() noexcept { return this; }

    // The latest Solution handed over, if any; the plug-in's record is only lent for its call.
    const std::optional<qev_challenges::hypergraph::Solution>& solution() const noexcept {
        return solution_;
    }
    std::uint64_t calls() const noexcept { return calls_; }

private:
    static QevErrorChain* receive(void* context, const QevSolution* solution);

    std::optional<qev_challenges::hypergraph::Solution> solution_;
    std::uint64_t calls_ = 0;
};

} // namespace qev::host
