#pragma once
// The names of the driver's result codes, spelled as the vendor's enumerators, plus the
// binding's own code 1000: the text form of a result code.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace devbind::driver::result {

struct ResultCodeName {
    std::uint32_t code;
    std::string_view name;
};

// Every named code, in ascending order of code.
std::span<const ResultCodeName> result_code_names() noexcept;

// The name of `code`, or nothing for a code outside the table (one a newer driver may return).
std::optional<std::string_view> result_code_name(std::uint32_t code) noexcept;

} // namespace devbind::driver::result
