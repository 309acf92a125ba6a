#pragma once
// The one rule by which a driver result becomes a value or a DriverError: 0 is success, every
// other code is carried unchanged.
#include "devbind/src/driver/result/driver_error.h"

#include <utility>

namespace devbind::driver::result {

template <class T>
using Result = rt::Result<T, DriverError>;

inline Result<void> to_result(sys::CUresult code) {
    if (code != sys::CUDA_SUCCESS) [[unlikely]]
        return rt::Err(DriverError(code));
    return rt::Ok();
}

template <class T>
Result<T> to_result(sys::CUresult code, T value) {
    if (code != sys::CUDA_SUCCESS) [[unlikely]]
        return rt::Err(DriverError(code));
    return rt::Ok(std::move(value));
}

} // namespace devbind::driver::result
