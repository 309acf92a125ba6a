/*
 * Expands the entry list into forwarding functions that fetch the table through culib(), so
 * whichever is called first loads the driver.
 */
#include "devbind/src/driver/sys/entry_points.h"

#include "devbind/src/driver/sys/culib.h"

#include <type_traits>

namespace devbind::driver::sys::loaded {

// The first assertion checks the listed types against the table slot, the second the finished
// function.
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    static_assert(std::is_same_v<result(*) params, decltype(Lib::name)>, #name);                   \
    result name params {                                                                           \
        return culib().name args;                                                                  \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), decltype(Lib::name)>, #name);
// Expands to nothing, so these entries stay reachable only through the table.
#define DEVBIND_DRIVER_TABLE_ONLY(name, result, params, args)
#include "devbind/src/driver/sys/entry_points.def"

} // namespace devbind::driver::sys::loaded
