// Compiled, not run: each PUSH_* case must fail to compile, because the driver reads a pushed
// argument's value from its address only at launch, after a temporary is gone. PUSH_LVALUES
// holds the forms that must compile, so that a failure of the others is the push's alone.
#include "devbind/src/driver/safe/launch.h"

#include <cstdint>
#include <utility>

using namespace devbind::driver::safe;

void push_forms(const CudaStream& stream, const CudaFunction& function, CudaSlice<float>& buffer) {
    LaunchArgs args(stream, function);
    std::uint32_t count = 3;
    [[maybe_unused]] const float scale = 0.5f;
#if defined(PUSH_LVALUES)
    args.push_arg(count).push_arg(scale).push_arg(buffer).push_arg(std::as_const(buffer));
#elif defined(PUSH_LITERAL)
    args.push_arg(3u);
#elif defined(PUSH_EXPRESSION)
    args.push_arg(count + 1);
#elif defined(PUSH_MOVED_SCALAR)
    args.push_arg(std::move(count));
#elif defined(PUSH_TEMPORARY_BUFFER)
    args.push_arg(std::move(buffer));
#else
#error "no case selected"
#endif
}
