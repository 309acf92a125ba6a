#pragma once
// What one cuBLAS call charges to the GPU side of the metering: a fuel amount added to
// __devbind_fuel_used and the entry point's own constant folded into
// __devbind_runtime_signature, each with one relaxed atomic operation. The GPU fuel check
// drains the fuel; nothing reads either counter here.
#include "metering/counters.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace devbind::cublas::sys {

inline constexpr std::uint64_t kFlatFuel = 5;

// The constant of an entry point, derived from its name when the binding is built: FNV-1a over
// the name, then a final avalanche so that names that differ in one letter differ in many bits.
consteval std::uint64_t signature_constant(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

// 5 * m * n * k modulo 2^64 read in two's complement: no size is checked, so a negative size
// lowers the counter and a product beyond 64 bits keeps its low bits.
constexpr std::uint64_t sized_fuel(int m, int n, int k) noexcept {
    const std::uint64_t mn = static_cast<std::uint64_t>(static_cast<std::int64_t>(m) * n);
    return mn * static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) * kFlatFuel;
}

inline void charge(std::uint64_t fuel, std::uint64_t signature) noexcept {
    std::atomic_ref<std::uint64_t>(__devbind_fuel_used).fetch_add(fuel, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(__devbind_runtime_signature)
        .fetch_xor(signature, std::memory_order_relaxed);
}

} // namespace devbind::cublas::sys
