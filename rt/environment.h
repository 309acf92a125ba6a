#pragma once
// Environment variables as text.
#include "rt/result.h"

#include <string>
#include <string_view>

namespace rt {

class EnvironmentError {
public:
    enum class Kind {
        not_present, // unset, or a name that no variable can have
        not_unicode, // set, but its value is not valid UTF-8
    };

    explicit EnvironmentError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    std::string describe() const;

private:
    Kind kind_;
};

Result<std::string, EnvironmentError> environment_variable(std::string_view name);

} // namespace rt
