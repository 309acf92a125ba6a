#pragma once
// One call of the plug-in's entry_point as the host makes it, with the exact argument forms:
// the Challenge lent, no hyperparameter text, a second reference each to the module and the
// stream handed over, and device properties that carry the threads per block.
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "platform/host/plugin.h"
#include "platform/host/solution_receiver.h"
#include "qev-challenges/src/hypergraph/challenge.h"

namespace qev::host {

// Null when the plug-in solved the instance; otherwise its ErrorChain, which the caller owns.
QevErrorChain*
call_entry_point(const Plugin& plugin, const qev_challenges::hypergraph::Challenge& challenge,
                 SolutionReceiver& receiver,
                 const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaModule>& module,
                 const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream>& stream,
                 int max_threads_per_block);

} // namespace qev::host
