#pragma once
// Starting and stopping the driver's profiler. Neither makes the context check or binds: the
// profiler belongs to the process, not to a context.
#include "devbind/src/driver/result/conversion.h"

namespace devbind::driver::safe {

using result::Result;

Result<void> profiler_start();
Result<void> profiler_stop();

// Stops the profiler when it goes, ignoring the result, so that a scope that started it cannot
// leave it running. Neither copied nor moved: each value stops the profiler exactly once.
class Profiler {
public:
    Profiler() noexcept = default;
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;
    ~Profiler();
};

} // namespace devbind::driver::safe
