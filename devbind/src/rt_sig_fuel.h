#pragma once
// The GPU side of the metering counters: what the binding moves as it checks GPU fuel and
// tracks device memory. Each operation is one relaxed atomic operation on one counter.
#include <cstdint>

namespace devbind::RTSigFuel {

// Swaps the GPU-library fuel charged since the last check with 0 and returns it.
std::uint64_t take_fuel_used() noexcept;

void add_device_memory_used(std::uint64_t bytes) noexcept;
void remove_device_memory_used(std::uint64_t bytes) noexcept;
void add_host_memory_used(std::uint64_t bytes) noexcept;
void remove_host_memory_used(std::uint64_t bytes) noexcept;

} // namespace devbind::RTSigFuel
