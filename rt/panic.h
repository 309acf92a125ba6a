#pragma once
// Unrecoverable failures: the one exception type of the system, raised only through here.
// The report goes to standard error at the raise; the exception then unwinds, releasing every
// handle on the way, until a boundary that catches `Panic` (entry_point) or the process ends.
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Where a failure was raised, as the failure report names it.
struct Location {
    std::string_view file;
    std::uint32_t line;
    std::uint32_t column;

    // The caller's place, when used as a default argument. The build maps source paths to
    // repository-relative ones, so the text does not depend on the checkout.
    static constexpr Location current(const char* file = __builtin_FILE(),
                                      std::uint32_t line = __builtin_LINE(),
                                      std::uint32_t column = __builtin_COLUMN()) noexcept {
        return {file, line, column};
    }
};

// The payload of an unrecoverable failure. Its message has already reached standard error
// when the exception is thrown.
class Panic final {
public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Writes the failure report for `message` at `where` to standard error, then throws `Panic`.
[[noreturn]] void panic(std::string_view message, Location where);

} // namespace rt
