#pragma once
// The process-wide cell that holds the cuBLASLt table, and the accessor every cuBLASLt call goes
// through: one acquire read once loaded, the whole load on first use.
#include "devbind/src/cublaslt/sys/lib.h"
#include "devbind/src/once_cell.h"

namespace devbind::cublaslt::sys::loaded {

// Empty until the first cuBLASLt call of the process; a failed load leaves it empty again.
extern OnceCell<Lib> LIB;

// The initialiser of LIB: tries the 13 candidate names of "cublasLt" and builds the table from
// the first that opens; when none opens, the unrecoverable failure of panic_no_lib_found.
Lib load_cublaslt_library();

inline const Lib& culib() {
    return LIB.get_or_fill(load_cublaslt_library);
}

} // namespace devbind::cublaslt::sys::loaded
