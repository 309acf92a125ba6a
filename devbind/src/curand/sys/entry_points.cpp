#include "devbind/src/curand/sys/entry_points.h"

#include "devbind/src/curand/sys/culib.h"

#include <type_traits>

namespace devbind::curand::sys::loaded {

#define DEVBIND_CURAND_ENTRY(name, result, params, args)                                           \
    result name params {                                                                           \
        return culib().name args;                                                                  \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), decltype(Lib::name)>, #name);
#include "devbind/src/curand/sys/entry_points.def"

} // namespace devbind::curand::sys::loaded
