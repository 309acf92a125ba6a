#pragma once
// The metering benchmark's workloads. workload.cpp is compiled twice, metered and plain, each
// copy in its own namespace, so that one program can time both.
#include <cstdint>

#define QEV_BENCH_DECLARE_WORKLOADS(variant)                                                       \
    namespace variant {                                                                            \
    /* Loops over raw arrays: a sieve, a matrix product, a hash, an insertion sort. */             \
    std::uint64_t loops(std::uint32_t size);                                                       \
    /* The same kind of work through standard containers and algorithms. */                        \
    std::uint64_t containers(std::uint32_t size);                                                  \
    }

QEV_BENCH_DECLARE_WORKLOADS(metered)
QEV_BENCH_DECLARE_WORKLOADS(plain)
