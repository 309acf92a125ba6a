#pragma once
// The failure of a random-number operation: the library's status, carried unchanged.
#include "devbind/src/curand/sys/types.h"
#include "rt/result.h"

#include <iosfwd>
#include <string>
#include <utility>

namespace devbind::curand::result {

class CurandError {
public:
    explicit constexpr CurandError(sys::curandStatus status) noexcept : status_(status) {}

    constexpr sys::curandStatus status() const noexcept { return status_; }

    // CurandError(CURAND_STATUS_NAME); a status the library does not publish shows its number.
    std::string describe() const;

    friend constexpr bool operator==(CurandError, CurandError) noexcept = default;

private:
    sys::curandStatus status_;
};

// The display form is the debug form; the stream's width and fill are ignored.
std::ostream& operator<<(std::ostream& out, const CurandError& error);

template <class T>
using Result = rt::Result<T, CurandError>;

inline Result<void> to_result(sys::curandStatus status) {
    if (status != sys::CURAND_STATUS_SUCCESS) [[unlikely]]
        return rt::Err(CurandError(status));
    return rt::Ok();
}

} // namespace devbind::curand::result
