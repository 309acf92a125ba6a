/*
 * Maps a hyperedge count to a cluster size in three ranges: a constant below 5000, a table lookup
 * up to 49999, and parsed text from 50000 on. The environment is read on each call in the last
 * range and not at all in the others.
 */
#include "qev-algorithms/src/hypergraph/tarnvel/cluster_size.h"

#include "rt/checked.h"
#include "rt/environment.h"

#include <array>

namespace tarnvel {

namespace {

constexpr std::uint64_t small_challenge_cluster_size = 2;
constexpr std::uint64_t fallback_cluster_size = 8;

// One entry per thousand hyperedges, from 5 to 49 thousand.
constexpr std::array<std::uint64_t, 45> cluster_size_table = {
    2, 2, 2, 2, 2, 2,    // 5-10
    4, 6, 2, 2, 6,       // 11-15
    2, 2, 2, 4, 2,       // 16-20
    4, 4, 4, 2, 6,       // 21-25
    2, 2, 2, 2, 2, 2, 2, // 26-32
    8, 8, 8, 4, 8, 4, 6, // 33-39
    2, 2, 2, 6,          // 40-43
    2, 2, 2, 2, 2, 2,    // 44-49
};

// An absent or unreadable variable goes through the default text and the same parser; a value that
// was read but does not parse gives the fallback instead.
std::uint64_t cluster_size_from_text() {
    auto read = rt::environment_variable("CLUSTER_SIZE");
    std::string text = read.is_ok() ? std::move(*read.ok()) : default_cluster_size_text();
    return parse_cluster_size(text).value_or(fallback_cluster_size);
}

} // namespace

std::uint64_t cluster_size_for(std::uint32_t num_hyperedges) {
    if (num_hyperedges >= cluster_size_from_environment)
        return cluster_size_from_text();
    if (num_hyperedges >= 5000)
        return rt::checked_index(cluster_size_table, num_hyperedges / 1000 - 5);
    return small_challenge_cluster_size;
}

std::optional<std::uint64_t> parse_cluster_size(std::string_view text) {
    // A lone "+" keeps its sign and is then refused as a non-digit.
    if (text.size() > 1 && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // 18446744073709551615 still fits; ending it in 6 overflows in the addition.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, digit, &value))
            return std::nullopt;
    }
    return value;
}

// Its own routine, so that it is metered and flushed on its own.
[[gnu::noinline]] std::string default_cluster_size_text() {
    return "8";
}

} // namespace tarnvel
