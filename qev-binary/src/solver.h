#pragma once
// What the frame needs of the solver package. The solver takes over the module and stream
// references and gives them back, the stream first, on every path, unwinding included;
// everything else is lent for the call. It reads nothing of the hyperparameter map.
#include "host-interface/host_interface.h"
#include "qev-binary/src/error_chain.h"
#include "qev-binary/src/json_value.h"
#include "rt/result.h"

namespace tarnvel {

rt::Result<void, qev::ErrorChain>
solve_challenge(const QevChallenge* challenge, void* save_solution_context,
                const QevSaveSolutionTable* save_solution_table,
                const qev::JsonMap* hyperparameters, QevCudaModuleBlock* module,
                QevCudaStreamBlock* stream, const QevDeviceProp* prop);

// Prints the solver's help text through the runtime's console output.
void help();

} // namespace tarnvel
