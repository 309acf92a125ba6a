#pragma once
// The stand-in is written in the driver's own declarations, the same ones the binding uses.
#include "devbind/src/driver/sys/types.h"

using namespace devbind::driver::sys;
