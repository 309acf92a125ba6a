#pragma once
// The process-wide cell that holds the run-time compiler's table, and the accessor every
// call of the binding goes through: one acquire read once loaded, the whole load on first use.
#include "devbind/src/nvrtc/sys/lib.h"
#include "devbind/src/once_cell.h"

namespace devbind::nvrtc::sys::loaded {

// Empty until the first compiler call of the process; a failed load leaves it empty again.
extern OnceCell<Lib> LIB;

// The initialiser of LIB: the table from the first of the 13 "nvrtc" candidates that opens;
// when none opens, the unrecoverable failure of panic_no_lib_found.
Lib load_nvrtc_library();

inline const Lib& culib() {
    return LIB.get_or_fill(load_nvrtc_library);
}

} // namespace devbind::nvrtc::sys::loaded
