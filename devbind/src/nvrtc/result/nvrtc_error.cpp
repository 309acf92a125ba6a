#include "devbind/src/nvrtc/result/nvrtc_error.h"

#include <ostream>

namespace devbind::nvrtc::result {

std::string NvrtcError::describe() const {
    // A null name selects the number: an unnamed status 99 would read NvrtcError(99).
    const char* name = sys::status_name(status_);
    return "NvrtcError(" +
           (name != nullptr ? std::string(name)
                            : std::to_string(static_cast<unsigned int>(status_))) +
           ")";
}

std::ostream& operator<<(std::ostream& out, const NvrtcError& error) {
    const std::string text = error.describe();
    // Unformatted output ignores width and fill; the width is then cleared so it cannot affect the
    // next insertion.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.width(0);
    return out;
}

} // namespace devbind::nvrtc::result
