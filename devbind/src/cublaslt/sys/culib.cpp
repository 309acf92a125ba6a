/*
 * Defines the cell that holds the cuBLASLt table and the loader that fills it from one base name.
 */
#include "devbind/src/cublaslt/sys/culib.h"

#include "devbind/src/library_loader.h"

#include <array>
#include <string_view>

namespace devbind::cublaslt::sys::loaded {

OnceCell<Lib> LIB;

Lib load_cublaslt_library() {
    static constexpr std::array<std::string_view, 1> base_names = {"cublasLt"};
    return load_library<Lib>(base_names);
}

} // namespace devbind::cublaslt::sys::loaded
