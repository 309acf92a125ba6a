#include "devbind/src/runtime/sys/entry_points.h"

#include "devbind/src/runtime/sys/culib.h"

#include <type_traits>

namespace devbind::runtime::sys::loaded {

#define DEVBIND_RUNTIME_ENTRY(name, result, params, args)                                          \
    result name params {                                                                           \
        return culib().name args;                                                                  \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), decltype(Lib::name)>, #name);
#include "devbind/src/runtime/sys/entry_points.def"

} // namespace devbind::runtime::sys::loaded
