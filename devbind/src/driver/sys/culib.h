#pragma once
// The process-wide cell that holds the driver's table, and the accessor every driver call goes
// through: one acquire read once loaded, the whole load on first use.
#include "devbind/src/driver/sys/lib.h"
#include "devbind/src/once_cell.h"

namespace devbind::driver::sys::loaded {

// Empty until the first driver call of the process; a failed load leaves it empty again.
extern OnceCell<Lib> LIB;

// The initialiser of LIB: tries the 26 candidate names ("cuda" names, then "nvcuda" names) and
// builds the table from the first that opens; when none opens, the unrecoverable failure of
// panic_no_lib_found under "cuda".
Lib load_driver_library();

inline const Lib& culib() {
    return LIB.get_or_fill(load_driver_library);
}

} // namespace devbind::driver::sys::loaded
