#pragma once
// How many hyperedges form one cluster: from a table by the thousands of hyperedges, and for
// large challenges from the environment variable "CLUSTER_SIZE".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel {

// Hyperedge counts from here on read "CLUSTER_SIZE".
inline constexpr std::uint32_t cluster_size_from_environment = 50000;

std::uint64_t cluster_size_for(std::uint32_t num_hyperedges);

// A decimal unsigned 64-bit number: digits only, after at most one leading "+" that is followed
// by something; nothing is trimmed. Nothing when the text is not one.
std::optional<std::uint64_t> parse_cluster_size(std::string_view text);

// The text that stands in for an absent or unreadable "CLUSTER_SIZE".
std::string default_cluster_size_text();

} // namespace tarnvel
