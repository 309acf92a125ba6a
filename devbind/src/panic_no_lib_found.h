#pragma once
// The unrecoverable failure of a GPU library loader when none of its candidate names opens.
#include <span>
#include <string>
#include <string_view>

namespace devbind {

// Names `base_name` and lists every name tried, in order. Never returns.
[[noreturn]] void panic_no_lib_found(std::string_view base_name,
                                     std::span<const std::string> names_tried);

} // namespace devbind
