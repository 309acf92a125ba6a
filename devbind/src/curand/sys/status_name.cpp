/*
 * Maps a status to its enumerator's spelling through a switch generated from the status list.
 */
#include "devbind/src/curand/sys/types.h"

namespace devbind::curand::sys {

const char* status_name(curandStatus status) noexcept {
    switch (status) {
#define DEVBIND_CURAND_STATUS(name, value)                                                         \
    case name:                                                                                     \
        return #name;
#include "devbind/src/curand/sys/status_values.def"
    }
    // CurandError::describe falls back to the number on null.
    return nullptr;
}

} // namespace devbind::curand::sys
