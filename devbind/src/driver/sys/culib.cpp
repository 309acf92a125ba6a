/*
 * Defines the process-wide driver table cell and its filler, which tries every "cuda" name before
 * any "nvcuda" name.
 */
#include "devbind/src/driver/sys/culib.h"

#include "devbind/src/library_loader.h"

#include <array>
#include <string_view>

namespace devbind::driver::sys::loaded {

OnceCell<Lib> LIB;

Lib load_driver_library() {
    constexpr std::array<std::string_view, 2> base_names = {"cuda", "nvcuda"};
    return load_library<Lib>(base_names);
}

} // namespace devbind::driver::sys::loaded
