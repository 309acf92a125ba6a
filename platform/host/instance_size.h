#pragma once
// Which hyperedge counts the job can generate an instance for, decided before anything is
// generated: enough hyperedges for every part to get a node, and few enough for the device's
// memory to hold the generation's buffers.
#include <cstdint>
#include <string>

namespace qev::host {

// Generated instances have 64 parts, and a generated instance has at most as many nodes as
// hyperedges.
inline constexpr std::uint32_t kMinHyperedges = 64;

// The device memory that generating an instance of `num_hyperedges` takes, rounded up: the
// peak of the generation's buffers grows with the hyperedge count (the mean hyperedge size
// levels off near 50 nodes) and stays below 900 bytes a hyperedge.
std::uint64_t generation_device_bytes(std::uint32_t num_hyperedges);

// Why `num_hyperedges` is refused on a device of `device_bytes`, or "" when it is not.
std::string refusal_of_hyperedge_count(std::uint32_t num_hyperedges, std::uint64_t device_bytes);

} // namespace qev::host
