#pragma once
// The process-wide cell that holds the random-number library's table, and the accessor every
// call of the binding goes through: one acquire read once loaded, the whole load on first use.
#include "devbind/src/curand/sys/lib.h"
#include "devbind/src/once_cell.h"

namespace devbind::curand::sys::loaded {

// Empty until the first random-number call of the process; a failed load leaves it empty again.
extern OnceCell<Lib> LIB;

// The initialiser of LIB: the table from the first of the 13 "curand" candidates that opens;
// when none opens, the unrecoverable failure of panic_no_lib_found.
Lib load_curand_library();

inline const Lib& culib() {
    return LIB.get_or_fill(load_curand_library);
}

} // namespace devbind::curand::sys::loaded
