/*
 * Converts the host's objects into the argument forms of the plug-in's C interface and makes the
 * call, passing the returned error chain on untouched.
 */
#include "platform/host/plugin_call.h"

namespace qev::host {

QevErrorChain*
call_entry_point(const Plugin& plugin, const qev_challenges::hypergraph::Challenge& challenge,
                 SolutionReceiver& receiver,
                 const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaModule>& module,
                 const devbind::driver::safe::CountedRef<devbind::driver::safe::CudaStream>& stream,
                 int max_threads_per_block) {
    // Zeroed first, so every property other than the thread limit reads as 0.
    QevDeviceProp prop{};
    prop.maxThreadsPerBlock = max_threads_per_block;
    const QevHyperparameters no_hyperparameters{QEV_NO_HYPERPARAMETERS, nullptr, 0};
    // The Challenge's layout is the host record's, byte for byte (checked beside it).
    const auto* host_challenge = reinterpret_cast<const QevChallenge*>(&challenge);
    // into_raw() gives up the cloned references without releasing them, so they pass to the
    // plug-in while the caller's own stay valid.
    return plugin.entry_point()(
        host_challenge, receiver.context(), SolutionReceiver::table(), &no_hyperparameters,
        reinterpret_cast<QevCudaModuleBlock*>(module.clone().into_raw()),
        reinterpret_cast<QevCudaStreamBlock*>(stream.clone().into_raw()), &prop);
}

} // namespace qev::host
