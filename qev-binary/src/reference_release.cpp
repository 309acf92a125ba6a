#include "qev-binary/src/reference_release.h"

#include <atomic>

namespace qev {

// The module's and the stream's own release needs the driver's handle types, which this build
// does not have yet: the reference is given back, and a last one leaves the object in place.
void release_module_reference(QevCudaModuleBlock* module) noexcept {
    std::atomic_ref(module->strong).fetch_sub(1, std::memory_order_release);
}

void release_stream_reference(QevCudaStreamBlock* stream) noexcept {
    std::atomic_ref(stream->strong).fetch_sub(1, std::memory_order_release);
}

} // namespace qev
