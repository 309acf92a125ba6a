#pragma once
// The failure of a run-time compiler operation: the compiler's status, carried unchanged.
#include "devbind/src/nvrtc/sys/types.h"
#include "rt/result.h"

#include <iosfwd>
#include <string>

namespace devbind::nvrtc::result {

class NvrtcError {
public:
    explicit constexpr NvrtcError(sys::nvrtcResult status) noexcept : status_(status) {}

    constexpr sys::nvrtcResult status() const noexcept { return status_; }

    // NvrtcError(NVRTC_ERROR_NAME), from the binding's own name table (no compiler call); a
    // status outside the table shows its number.
    std::string describe() const;

    friend constexpr bool operator==(NvrtcError, NvrtcError) noexcept = default;

private:
    sys::nvrtcResult status_;
};

static_assert(sizeof(NvrtcError) == 4);

// The display form is the debug form; the stream's width and fill are ignored.
std::ostream& operator<<(std::ostream& out, const NvrtcError& error);

template <class T>
using Result = rt::Result<T, NvrtcError>;

} // namespace devbind::nvrtc::result
