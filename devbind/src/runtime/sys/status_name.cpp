/*
 * Builds a switch from the runtime's status list that returns the enumerator's own spelling, or
 * null when no case matches; a repeated value would not compile.
 */
#include "devbind/src/runtime/sys/types.h"

namespace devbind::runtime::sys {

const char* status_name(cudaError status) noexcept {
    switch (status) {
#define DEVBIND_RUNTIME_STATUS(name, value)                                                        \
    case name:                                                                                     \
        return #name;
#include "devbind/src/runtime/sys/error_values.def"
    }
    return nullptr;
}

} // namespace devbind::runtime::sys
