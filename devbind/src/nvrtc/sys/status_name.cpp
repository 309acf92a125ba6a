/*
 * Maps a status to its spelling through a switch generated from the same list as the enum, keeping
 * both in step.
 */
#include "devbind/src/nvrtc/sys/types.h"

namespace devbind::nvrtc::sys {

const char* status_name(nvrtcResult status) noexcept {
    switch (status) {
#define DEVBIND_NVRTC_STATUS(name, value)                                                          \
    case name:                                                                                     \
        return #name;
#include "devbind/src/nvrtc/sys/status_values.def"
    }
    // The enum's fixed underlying type can hold unlisted values, which end here.
    return nullptr;
}

} // namespace devbind::nvrtc::sys
