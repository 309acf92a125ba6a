#pragma once
// Every answer of the stand-in runtime goes through `answer`: the call is recorded, then a
// forced status wins over the entry point's own behaviour.
#include "devbind/src/runtime/sys/types.h"
#include "platform/libs/cudart/state.h"

#include <cstring>
#include <type_traits>

namespace standin::cudart {

using namespace devbind::runtime::sys;

template <class Argument>
std::uint64_t widen(const Argument& argument) {
    if constexpr (std::is_pointer_v<Argument> || std::is_integral_v<Argument> ||
                  std::is_enum_v<Argument>) {
        return (std::uint64_t)(argument);
    } else if constexpr (std::is_floating_point_v<Argument>) {
        return static_cast<std::uint64_t>(argument);
    } else {
        return 0;
    }
}

template <class Behaviour, class... Arguments>
cudaError_t answer(const char* entry, Behaviour behaviour, const Arguments&... arguments) {
    QevStandinCudartState& state = *qev_standin_cudart_state();
    std::strncpy(state.last_entry, entry, sizeof state.last_entry - 1);
    std::memset(state.arguments, 0, sizeof state.arguments);
    std::uint64_t widened[] = {0, widen(arguments)...};
    std::memcpy(state.arguments, widened + 1, sizeof(std::uint64_t) * sizeof...(Arguments));
    ++state.calls;
    if (state.forced_status != 0)
        return static_cast<cudaError_t>(state.forced_status);
    return behaviour();
}

} // namespace standin::cudart
