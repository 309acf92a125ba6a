#pragma once
// The process-wide cell that holds the cuBLAS table, and the accessor every cuBLAS call goes
// through: one acquire read once loaded, the whole load on first use.
#include "devbind/src/cublas/sys/lib.h"
#include "devbind/src/once_cell.h"

namespace devbind::cublas::sys::loaded {

// Empty until the first cuBLAS call of the process; a failed load leaves it empty again.
extern OnceCell<Lib> LIB;

// The initialiser of LIB: tries the 13 candidate names of "cublas" and builds the table from
// the first that opens; when none opens, the unrecoverable failure of panic_no_lib_found.
Lib load_cublas_library();

inline const Lib& culib() {
    return LIB.get_or_fill(load_cublas_library);
}

} // namespace devbind::cublas::sys::loaded
