#include "qev-binary/src/reference_release.h"

#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"

namespace qev {

namespace safe = devbind::driver::safe;

// The host's blocks are the binding's counted blocks, byte for byte.
void release_module_reference(QevCudaModuleBlock* module) noexcept {
    safe::CountedRef<safe::CudaModule>::from_raw(
        reinterpret_cast<safe::CountedBlock<safe::CudaModule>*>(module))
        .reset();
}

void release_stream_reference(QevCudaStreamBlock* stream) noexcept {
    safe::CountedRef<safe::CudaStream>::from_raw(
        reinterpret_cast<safe::CountedBlock<safe::CudaStream>*>(stream))
        .reset();
}

} // namespace qev
