#pragma once
// The process-wide cell that holds the CUDA runtime's table, and the accessor every runtime
// call goes through: one acquire read once loaded, the whole load on first use.
#include "devbind/src/once_cell.h"
#include "devbind/src/runtime/sys/lib.h"

namespace devbind::runtime::sys::loaded {

// Empty until the first runtime call of the process; a failed load leaves it empty again.
extern OnceCell<Lib> LIB;

// The initialiser of LIB: the table from the first of the 13 "cudart" candidates that opens;
// when none opens, the unrecoverable failure of panic_no_lib_found.
Lib load_runtime_library();

inline const Lib& culib() {
    return LIB.get_or_fill(load_runtime_library);
}

} // namespace devbind::runtime::sys::loaded
