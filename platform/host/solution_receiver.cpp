/*
 * Lets the plug-in hand solutions back through plain function pointers: the table's call slots
 * share one routine, which finds the receiver again from the context pointer, counts the call and
 * stores a copy of the partition.
 */
#include "platform/host/solution_receiver.h"

namespace qev::host {

using qev_challenges::hypergraph::PartitionVector;
using qev_challenges::hypergraph::Solution;

const QevSaveSolutionTable* SolutionReceiver::table() noexcept {
    // The receiver belongs to the host, so the callable's release has nothing to give back.
    static constexpr QevSaveSolutionTable table{[](void*) {},
                                                sizeof(SolutionReceiver),
                                                alignof(SolutionReceiver),
                                                &SolutionReceiver::receive,
                                                &SolutionReceiver::receive,
                                                &SolutionReceiver::receive};
    return &table;
}

QevErrorChain* SolutionReceiver::receive(void* context, const QevSolution* solution) {
    auto& receiver = *static_cast<SolutionReceiver*>(context);
    ++receiver.calls_;
    // emplace replaces any earlier Solution, so after several calls the last one stands.
    receiver.solution_.emplace(Solution{
        PartitionVector(qev_challenges::hypergraph::from_host(*solution).partition.span())});
    // A null chain reports success to the caller.
    return nullptr;
}

} // namespace qev::host
