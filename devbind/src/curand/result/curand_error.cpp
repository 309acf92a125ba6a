/*
 * Builds the text of a random-number status and sends that same text to streams.
 */
#include "devbind/src/curand/result/curand_error.h"

#include <ostream>

namespace devbind::curand::result {

std::string CurandError::describe() const {
    const char* name = sys::status_name(status_);
    return "CurandError(" +
           (name != nullptr ? std::string(name)
                            : std::to_string(static_cast<unsigned int>(status_))) +
           ")";
}

std::ostream& operator<<(std::ostream& out, const CurandError& error) {
    const std::string text = error.describe();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The unformatted write neither uses nor clears a width set by the caller, which would
    // otherwise pad the next item.
    out.width(0);
    return out;
}

} // namespace devbind::curand::result
