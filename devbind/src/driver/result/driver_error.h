#pragma once
// The failure of a driver operation: the driver's result code, carried unchanged. A plain
// four-byte value, never made from success.
#include "devbind/src/driver/sys/types.h"
#include "devbind/src/text_sink.h"
#include "rt/result.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace devbind::driver::result {

// The binding's own code, which no driver call returns: the GPU fuel check found the GPU fuel
// budget spent.
inline constexpr std::uint32_t QEV_ERROR_OUT_OF_FUEL = 1000;

class DriverError {
public:
    explicit constexpr DriverError(sys::CUresult code) noexcept : code_(code) {}
    explicit constexpr DriverError(std::uint32_t code) noexcept
        : code_(static_cast<sys::CUresult>(code)) {}

    constexpr sys::CUresult code() const noexcept { return code_; }

    // The driver's name and description of the code: texts that stay valid for the rest of the
    // process. Code 1000 is answered here without the driver; for any other code a failed
    // lookup is that lookup's own error, not this one.
    auto error_name() const;
    auto error_string() const;

    // DriverError(NAME, "description"), with the description quoted and escaped; when the
    // driver cannot describe the code, "<Failure when calling cuGetErrorString()>" stands in.
    // Makes at most one driver call and allocates nothing; false only when the sink fails.
    bool write_debug(TextSink& sink) const;
    // The display form is the debug form.
    bool write_display(TextSink& sink) const { return write_debug(sink); }
    // The debug form as text.
    std::string describe() const;

    friend constexpr bool operator==(DriverError, DriverError) noexcept = default;

private:
    sys::CUresult code_;
};

static_assert(sizeof(DriverError) == 4);

// The display form; the stream's width and fill are ignored.
std::ostream& operator<<(std::ostream& out, const DriverError& error);

rt::Result<const char*, DriverError> error_name(DriverError error);
rt::Result<const char*, DriverError> error_string(DriverError error);

inline auto DriverError::error_name() const {
    return result::error_name(*this);
}
inline auto DriverError::error_string() const {
    return result::error_string(*this);
}

} // namespace devbind::driver::result
