#pragma once
// The driver's result layer: every operation makes one driver call through the table and turns
// its result into the operation's value or a DriverError.
#include "devbind/src/driver/result/context.h"
#include "devbind/src/driver/result/device.h"
#include "devbind/src/driver/result/driver_error.h"
#include "devbind/src/driver/result/error_names.h"
#include "devbind/src/driver/result/event.h"
#include "devbind/src/driver/result/external_memory.h"
#include "devbind/src/driver/result/function.h"
#include "devbind/src/driver/result/graph.h"
#include "devbind/src/driver/result/memory.h"
#include "devbind/src/driver/result/module.h"
#include "devbind/src/driver/result/stream.h"
