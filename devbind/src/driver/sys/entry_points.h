#pragma once
// The driver's entry points as plain functions under their vendor names and declarations. Each
// makes sure the table is loaded and calls its entry with the arguments unchanged; it checks
// and converts nothing. The memory-allocation and address-reservation entries have no function
// here: their users go through the table (culib()) directly.
#include "devbind/src/driver/sys/types.h"

namespace devbind::driver::sys::loaded {

#define DEVBIND_DRIVER_ENTRY(name, result, params, args) result name params;
#define DEVBIND_DRIVER_TABLE_ONLY(name, result, params, args)
#include "devbind/src/driver/sys/entry_points.def"

} // namespace devbind::driver::sys::loaded
