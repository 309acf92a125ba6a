#include "devbind/src/driver/sys/culib.h"

#include "devbind/src/lib_name_candidates.h"
#include "devbind/src/panic_no_lib_found.h"

#include <array>
#include <iterator>
#include <string_view>
#include <vector>

namespace devbind::driver::sys::loaded {

OnceCell<Lib> LIB;

Lib load_driver_library() {
    constexpr std::array<std::string_view, 2> base_names = {"cuda", "nvcuda"};
    // The whole list is formed before anything is opened.
    std::vector<std::string> candidates;
    for (std::string_view base_name : base_names) {
        std::vector<std::string> names = get_lib_name_candidates(base_name);
        candidates.insert(candidates.end(), std::make_move_iterator(names.begin()),
                          std::make_move_iterator(names.end()));
    }
    for (const std::string& name : candidates) {
        rt::Result<SharedLibrary, LoaderError> opened = SharedLibrary::open(name);
        if (opened.is_err())
            continue;
        rt::Result<Lib, LoaderError> table = Lib::from_library(std::move(*opened.ok()));
        if (table.is_ok())
            return std::move(*table.ok());
    }
    panic_no_lib_found(base_names[0], candidates);
}

} // namespace devbind::driver::sys::loaded
