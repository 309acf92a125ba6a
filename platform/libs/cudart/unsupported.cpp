// Every entry point of the list, recording the call and answering "not supported". The
// definitions are weak: an entry point with real behaviour in entries.cpp replaces its own.
#include "platform/libs/cudart/record.h"

using namespace standin::cudart;

#define DEVBIND_RUNTIME_ENTRY(name, result, params, args)                                          \
    extern "C" __attribute__((weak)) result name params {                                          \
        return unsupported<result>(#name, std::make_tuple args);                                   \
    }

#include <tuple>

namespace {

template <class Result, class Tuple>
Result unsupported(const char* entry, const Tuple& arguments) {
    const cudaError_t status = std::apply(
        [entry](const auto&... each) {
            return answer(
                entry, [] { return cudaErrorNotSupported; }, each...);
        },
        arguments);
    if constexpr (std::is_same_v<Result, cudaError_t>)
        return status;
    else
        return Result{};
}

} // namespace

#include "devbind/src/runtime/sys/entry_points.def"
