/*
 * Reads and adjusts the shared metering words through short-lived atomic references. Relaxed order
 * keeps each count exact but orders no other memory.
 */
#include "devbind/src/rt_sig_fuel.h"

#include <atomic>

#include "metering/counters.h"

namespace devbind::RTSigFuel {

namespace {

std::atomic_ref<std::uint64_t> counter(std::uint64_t& word) noexcept {
    return std::atomic_ref<std::uint64_t>(word);
}

} // namespace

std::uint64_t take_fuel_used() noexcept {
    // One exchange rather than a load and a store, so fuel charged in between is not lost.
    return counter(__devbind_fuel_used).exchange(0, std::memory_order_relaxed);
}

void add_device_memory_used(std::uint64_t bytes) noexcept {
    counter(__devbind_device_memory_used).fetch_add(bytes, std::memory_order_relaxed);
}

void remove_device_memory_used(std::uint64_t bytes) noexcept {
    // The count is unsigned and would wrap below zero, so callers remove only what was added
    // before.
    counter(__devbind_device_memory_used).fetch_sub(bytes, std::memory_order_relaxed);
}

void add_host_memory_used(std::uint64_t bytes) noexcept {
    counter(__devbind_host_memory_used).fetch_add(bytes, std::memory_order_relaxed);
}

void remove_host_memory_used(std::uint64_t bytes) noexcept {
    counter(__devbind_host_memory_used).fetch_sub(bytes, std::memory_order_relaxed);
}

} // namespace devbind::RTSigFuel
