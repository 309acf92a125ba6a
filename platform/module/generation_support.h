#pragma once
// What the generation kernels share. Random numbers: every item (a node, a hyperedge) of every
// purpose has its own ChaCha12 keystream, keyed with the instance's seed, so what an item draws
// does not depend on which thread runs it or in what order.
#include "platform/driver/kit/kernel.h"
#include "qev-challenges/src/hypergraph/chacha12_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qev::module::generation {

enum class Purpose : std::uint32_t {
    node_weight = 1,
    hyperedge_size = 2,
    hyperedge_members = 3,
    node_order = 4,
    member_order = 5,
};

class ItemRandom {
public:
    ItemRandom(const std::uint8_t* seed, Purpose purpose, std::uint64_t item) {
        using qev_challenges::hypergraph::ChaChaState;
        state_ = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t* b = seed + 4 * i;
            state_[4 + i] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                            std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
        }
        // Words 12 and 13 count blocks; 14 and 15 name the stream.
        state_[14] = static_cast<std::uint32_t>(purpose);
        state_[15] = static_cast<std::uint32_t>(item);
        state_[13] = static_cast<std::uint32_t>(item >> 32) << 16;
    }

    std::uint32_t next_u32() {
        if (next_ == 16) {
            block_ = qev_challenges::hypergraph::chacha_block(state_, 12);
            ++state_[12];
            next_ = 0;
        }
        return block_[next_++];
    }

    std::uint64_t next_u64() {
        const std::uint64_t low = next_u32();
        return std::uint64_t{next_u32()} << 32 | low;
    }

    // Uniform in [0, 1), with 53 random bits.
    double next_unit() { return static_cast<double>(next_u64() >> 11) * 0x1p-53; }

    // Uniform in [0, n), n > 0.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>((std::uint64_t{next_u32()} * n) >> 32);
    }

private:
    qev_challenges::hypergraph::ChaChaState state_;
    qev_challenges::hypergraph::ChaChaState block_{};
    int next_ = 16;
};

// A value from the density proportional to x^exponent on [low, high), by inverting its
// distribution function at u in [0, 1).
inline double power_law(double low, double high, double exponent, double u) {
    const double k = exponent + 1.0;
    if (std::fabs(k) < 1e-12) {
        return low * std::exp(u * std::log(high / low));
    }
    const double a = std::pow(low, k);
    const double b = std::pow(high, k);
    return std::pow(a + u * (b - a), 1.0 / k);
}

// How many of n items a per-item launch covers: those past the launched threads are left
// alone, as a GPU would leave them.
inline std::uint64_t launched_items(const qev::kit::Launch& launch, std::uint64_t n) {
    return std::min<std::uint64_t>(n, launch.thread_count());
}

} // namespace qev::module::generation
