/*
 * Defines the process-wide cell for the runtime's table and the initialiser that fills it on first
 * use.
 */
#include "devbind/src/runtime/sys/culib.h"

#include "devbind/src/library_loader.h"

#include <array>
#include <string_view>

namespace devbind::runtime::sys::loaded {

OnceCell<Lib> LIB;

Lib load_runtime_library() {
    constexpr std::array<std::string_view, 1> base_names = {"cudart"};
    return load_library<Lib>(base_names);
}

} // namespace devbind::runtime::sys::loaded
