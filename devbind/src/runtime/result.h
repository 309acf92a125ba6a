#pragma once
// The CUDA runtime's result layer: each operation one runtime call, its status made a result.
#include "devbind/src/runtime/result/device.h"
#include "devbind/src/runtime/result/event.h"
#include "devbind/src/runtime/result/external_memory.h"
#include "devbind/src/runtime/result/function.h"
#include "devbind/src/runtime/result/memory.h"
#include "devbind/src/runtime/result/occupancy.h"
#include "devbind/src/runtime/result/runtime_error.h"
#include "devbind/src/runtime/result/stream.h"
#include "devbind/src/runtime/result/version.h"
