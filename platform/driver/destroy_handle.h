#pragma once
// The body of an entry point whose only work is to destroy the object behind a handle.
#include "platform/driver/entry.h"

#include <cstdint>

namespace standin {

// An unknown or destroyed handle gives `unknown`, with `missing` as the trace's detail.
template <class T, class H>
CUresult destroy_handle(Call& call, HandleRegistry<T>& registry, H handle, CUresult unknown,
                        const char* missing) {
    if (!call.state.initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    if (!registry.take(reinterpret_cast<std::uintptr_t>(handle))) {
        call.detail = missing;
        return unknown;
    }
    return CUDA_SUCCESS;
}

} // namespace standin
