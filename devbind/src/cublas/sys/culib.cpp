/*
 * Defines the process-wide cell for the cuBLAS table and the loader that fills it on first use.
 */
#include "devbind/src/cublas/sys/culib.h"

#include "devbind/src/library_loader.h"

#include <array>
#include <string_view>

namespace devbind::cublas::sys::loaded {

OnceCell<Lib> LIB;

Lib load_cublas_library() {
    static constexpr std::array<std::string_view, 1> base_names = {"cublas"};
    return load_library<Lib>(base_names);
}

} // namespace devbind::cublas::sys::loaded
