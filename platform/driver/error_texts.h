#pragma once
// Names and descriptions of the driver's result codes, as cuGetErrorName and cuGetErrorString
// give them.
#include <cstdint>

namespace standin {

struct ErrorText {
    std::uint32_t code;
    const char* name;
    const char* description;
};

// The entry for `code`, or null for a code this driver does not know.
const ErrorText* find_error_text(std::uint32_t code);

} // namespace standin
