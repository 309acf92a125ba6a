/*
 * Forwards to the driver's process-wide profiler calls and turns their status into a Result,
 * except in the destructor, which drops it.
 */
#include "devbind/src/driver/safe/profile.h"

#include "devbind/src/driver/sys/entry_points.h"

namespace devbind::driver::safe {

Result<void> profiler_start() {
    return result::to_result(sys::loaded::cuProfilerStart());
}

Result<void> profiler_stop() {
    return result::to_result(sys::loaded::cuProfilerStop());
}

Profiler::~Profiler() {
    (void)sys::loaded::cuProfilerStop();
}

} // namespace devbind::driver::safe
