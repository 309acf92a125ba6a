/*
 * Defines the process-wide library cell and its loader, which passes the one base name to
 * load_library.
 */
#include "devbind/src/curand/sys/culib.h"

#include "devbind/src/library_loader.h"

#include <array>
#include <string_view>

namespace devbind::curand::sys::loaded {

OnceCell<Lib> LIB;

Lib load_curand_library() {
    constexpr std::array<std::string_view, 1> base_names = {"curand"};
    return load_library<Lib>(base_names);
}

} // namespace devbind::curand::sys::loaded
