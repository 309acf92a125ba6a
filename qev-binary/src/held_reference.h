#pragma once
// A counted reference that the frame holds until it hands it to the solver, and gives back
// itself when the call ends before that.
#include "host-interface/host_interface.h"
#include "qev-binary/src/reference_release.h"

#include <utility>

namespace qev {

template <class Block, void (*release)(Block*) noexcept>
class HeldReference {
public:
    explicit HeldReference(Block* block) noexcept : block_(block) {}
    HeldReference(const HeldReference&) = delete;
    HeldReference& operator=(const HeldReference&) = delete;
    ~HeldReference() {
        if (block_ != nullptr)
            release(block_);
    }

    Block* hand_over() && noexcept { return std::exchange(block_, nullptr); }

private:
    Block* block_;
};

using HeldModule = HeldReference<QevCudaModuleBlock, release_module_reference>;
using HeldStream = HeldReference<QevCudaStreamBlock, release_stream_reference>;

} // namespace qev
