#pragma once
// Instance generation: one 64-part hypergraph partitioning instance, built on the GPU from a
// 32-byte seed and a Track, with the connectivity metric of the generator's own partition.
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-binary/src/error_chain.h"
#include "qev-challenges/src/hypergraph/challenge.h"
#include "qev-challenges/src/hypergraph/track.h"
#include "rt/result.h"

namespace qev_challenges::hypergraph {

// Every kernel comes from `module`; all GPU work goes to `stream`. Both references are handed
// over and given back (the stream's first) on every exit. A failed driver operation ends it
// with an ErrorChain after everything taken so far has been released newest first.
rt::Result<Challenge, qev::ErrorChain>
generate_instance(const Seed& seed, const Track& track,
                  devbind::driver::safe::CountedRef<devbind::driver::safe::CudaModule> module,
                  devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream> stream);

} // namespace qev_challenges::hypergraph
