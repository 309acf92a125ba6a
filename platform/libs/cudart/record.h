#pragma once
// Every answer of the stand-in runtime goes through `answer`: the call is recorded, then a
// forced status wins over the entry point's own behaviour.
#include "devbind/src/runtime/sys/types.h"
#include "platform/libs/cudart/state.h"

namespace standin::cudart {

using namespace devbind::runtime::sys;

template <class Behaviour, class... Arguments>
cudaError_t answer(const char* entry, Behaviour behaviour, const Arguments&... arguments) {
    return standin::answer(qev_standin_cudart_state()->call, entry, behaviour, arguments...);
}

} // namespace standin::cudart
