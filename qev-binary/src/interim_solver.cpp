// Stands in for the solver package until it is built in: every challenge fails honestly, and
// the help text is the solver's.
#include "qev-binary/src/reference_release.h"
#include "qev-binary/src/solver.h"
#include "rt/console.h"

namespace tarnvel {

rt::Result<void, qev::ErrorChain>
solve_challenge(const QevChallenge*, void*, const QevSaveSolutionTable*, const qev::JsonMap*,
                QevCudaModuleBlock* module, QevCudaStreamBlock* stream, const QevDeviceProp*) {
    qev::release_stream_reference(stream);
    qev::release_module_reference(module);
    return rt::Err(qev::ErrorChain::message("no solver is built into this plug-in"));
}

void help() {
    rt::print("No help information available.\n");
}

} // namespace tarnvel
