#pragma once
// Declarations of the driver's entry points, from the binding's one list: a definition in the
// stand-in that strays from the published signature does not compile.
#include "platform/driver/driver_types.h"

#define DEVBIND_DRIVER_ENTRY(name, result, params, args) extern "C" result name params;
#include "devbind/src/driver/sys/entry_points.def"
