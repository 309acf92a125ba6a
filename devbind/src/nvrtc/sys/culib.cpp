/*
 * Defines the process-wide table cell and the load that fills it, searching under the single base
 * name "nvrtc".
 */
#include "devbind/src/nvrtc/sys/culib.h"

#include "devbind/src/library_loader.h"

#include <array>
#include <string_view>

namespace devbind::nvrtc::sys::loaded {

OnceCell<Lib> LIB;

Lib load_nvrtc_library() {
    constexpr std::array<std::string_view, 1> base_names = {"nvrtc"};
    return load_library<Lib>(base_names);
}

} // namespace devbind::nvrtc::sys::loaded
