/*
 * Looks up a variable and returns an owned copy of its value, or an error that tells an absent
 * variable from one that is not valid UTF-8.
 */
#include "rt/environment.h"

#include "rt/utf8.h"

#include <cstdlib>

namespace rt {

std::string EnvironmentError::describe() const {
    return kind_ == Kind::not_present ? "environment variable not found"
                                      : "environment variable was not valid unicode";
}

Result<std::string, EnvironmentError> environment_variable(std::string_view name) {
    // The C interface cannot look such names up; no variable carries one.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        return Err(EnvironmentError(EnvironmentError::Kind::not_present));
    // The view need not end in a null byte, so the name is copied into a string for the C call.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return Err(EnvironmentError(EnvironmentError::Kind::not_present));
    // Copied because the environment owns the returned memory.
    std::string text(value);
    if (!is_valid_utf8(text))
        return Err(EnvironmentError(EnvironmentError::Kind::not_unicode));
    return Ok(std::move(text));
}

} // namespace rt
