/*
 * Generates the body of each cuBLAS function from the entry-point list, with either a flat or a
 * size-based fuel charge.
 */
#include "devbind/src/cublas/sys/entry_points.h"

#include "devbind/src/cublas/sys/culib.h"
#include "devbind/src/cublas/sys/metering.h"

#include <type_traits>

namespace devbind::cublas::sys::loaded {

// The assert compares the function's pointer type with the table member of the same name, so a
// wrapper and its slot cannot differ in signature.
#define DEVBIND_CUBLAS_METERED(name, result, params, args, fuel)                                   \
    result name params {                                                                           \
        charge(fuel, signature_constant(#name));                                                   \
        return culib().name args;                                                                  \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), decltype(Lib::name)>, #name);
#define DEVBIND_CUBLAS_ENTRY(name, result, params, args)                                           \
    DEVBIND_CUBLAS_METERED(name, result, params, args, kFlatFuel)
// Takes m, n and k from the entry's own parameters, so the list must name them so; 2, 3 and 4
// charge 5 * 24 = 120.
#define DEVBIND_CUBLAS_SIZED_ENTRY(name, result, params, args)                                     \
    DEVBIND_CUBLAS_METERED(name, result, params, args, sized_fuel(m, n, k))
#include "devbind/src/cublas/sys/entry_points.def"
#undef DEVBIND_CUBLAS_METERED

} // namespace devbind::cublas::sys::loaded
