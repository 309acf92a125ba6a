#pragma once
// The text of a cuBLAS status: its enumerator's published name. One routine for the status
// enumerations of both the cuBLAS and the cuBLASLt binding, which share their values.
#include "devbind/src/text_sink.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace devbind::cublas::result {

// The name of `status`, or nothing for a value outside the enumeration.
std::optional<std::string_view> status_name(std::uint32_t status) noexcept;

// The name, or the value as a decimal number when it has none. False only when the sink fails.
bool write_status_debug(TextSink& sink, std::uint32_t status);

} // namespace devbind::cublas::result
