#pragma once
// The evaluation of a Solution against its Challenge: the partition must name one part per
// node, every part must hold from 1 to max_part_size nodes, and then its connectivity metric is
// computed. The index test, the counting and the metric run on the GPU with kernels from the
// given module; only the length is checked here, before any GPU work.
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-binary/src/error_chain.h"
#include "qev-challenges/src/hypergraph/challenge.h"
#include "qev-challenges/src/hypergraph/solution.h"
#include "rt/result.h"

#include <cstdint>

namespace qev_challenges::hypergraph {

// The module must hold validate_partition, calc_connectivity_metric and count_nodes_in_part;
// all GPU work goes to `stream`. Both references are handed over and given back (the stream's
// first) on every exit. A failed test or driver operation ends it with an ErrorChain after
// everything taken so far has been released newest first.
rt::Result<std::uint32_t, qev::ErrorChain> evaluate_connectivity_metric(
    const Challenge& challenge, const Solution& solution,
    devbind::driver::safe::CountedRef<devbind::driver::safe::CudaModule> module,
    devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream> stream);

} // namespace qev_challenges::hypergraph
