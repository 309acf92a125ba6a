// The reference releases of the scripted plug-in: each gives back its count and notes it.
#include "qev-binary/src/reference_release.h"
#include "qev-binary/tests/scripted/scripted_state.h"

namespace qev {

using testing::Event;

void release_module_reference(QevCudaModuleBlock* module) noexcept {
    --module->strong;
    qev_scripted_state.record(Event::Kind::release_module);
}

void release_stream_reference(QevCudaStreamBlock* stream) noexcept {
    --stream->strong;
    qev_scripted_state.record(Event::Kind::release_stream);
}

} // namespace qev
