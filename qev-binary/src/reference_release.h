#pragma once
// Gives back one counted reference to the host's module or stream: the references that the
// host hands over are given back here by whoever holds them last.
#include "host-interface/host_interface.h"

namespace qev {

void release_module_reference(QevCudaModuleBlock* module) noexcept;
void release_stream_reference(QevCudaStreamBlock* stream) noexcept;

} // namespace qev
